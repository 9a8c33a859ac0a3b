// Printer of demangled C++ names.  Types print in declarator order: a
// modifier waits on a list until the type it wraps has been printed, so that
// function and array types can put it between their parts.
#include "support/demangle/print.h"

#include <cstdio>
#include <cstring>

namespace {

using comp = demangle_component;
using kind = component_kind;

// Turns a component tree into C++ text and hands that text to a callback in pieces.
// demangle_print_tree sets up the state, demangle_print_component guards each node it enters, and
// print_inner picks the text or helper for the node's kind; the helpers recurse through the
// guarded entry again. The pending modifiers and the templates in scope are linked lists whose
// entries live in the stack frames of the helpers, so a helper unlinks its entries before it
// returns normally. Once the error flag is set, later output and later components are skipped, and
// the result is 0.
constexpr int max_depth = 1024;
// Trees that share subtrees through substitutions can ask for output that
// grows exponentially with the input; such a result is refused.
constexpr unsigned long max_steps = 1ul << 22;
// Counts characters handed to put, so 1048576 of them may be printed. The step limit above,
// 4194304, is shared by printed components and by the nodes that find_pack visits, which also
// bounds trees that do much work but print little.
constexpr unsigned long max_output = 1ul << 20;

// The text of the modifiers that print as a fixed suffix of the type they
// wrap.
struct modifier_text {
  // A kind with a row here is finished by print_mod's table lookup; a modifier that carries
  // operands of its own needs a case in the switch after that lookup instead.
  kind modifier;
  const char *text;
};
// The leading blank belongs to the text, since nothing else separates a word from the type before
// it. A pointer to const int gives "int", then " const", then "*", which reads "int const*".
constexpr modifier_text modifier_texts[] = {
    {kind::restrict_q, " restrict"},   {kind::restrict_this, " restrict"},
    {kind::volatile_q, " volatile"},   {kind::volatile_this, " volatile"},
    {kind::const_q, " const"},         {kind::const_this, " const"},
    {kind::transaction_safe, " transaction_safe"},
    {kind::pointer, "*"},              {kind::reference, "&"},
    {kind::reference_this, " &"},      {kind::rvalue_reference, "&&"},
    {kind::rvalue_reference_this, " &&"},
    {kind::complex, " _Complex"},      {kind::imaginary, " _Imaginary"},
};

// The special names that print as a fixed text in front of their entity.
struct special_name_text {
  // Only kinds whose text stands wholly in front of one entity fit here. A construction vtable or
  // a reference temporary has text between two parts and is handled in print_inner.
  kind special;
  const char *text;
};
// The trailing blank is part of each text, because print_special_name prints the entity directly
// after it.
constexpr special_name_text special_name_texts[] = {
    {kind::vtable, "vtable for "},
    {kind::vtt, "VTT for "},
    {kind::typeinfo, "typeinfo for "},
    {kind::typeinfo_name, "typeinfo name for "},
    {kind::typeinfo_fn, "typeinfo fn for "},
    {kind::thunk, "non-virtual thunk to "},
    {kind::virtual_thunk, "virtual thunk to "},
    {kind::covariant_thunk, "covariant return thunk to "},
    {kind::tls_init, "TLS init function for "},
    {kind::tls_wrapper, "TLS wrapper function for "},
    {kind::tparm_object, "template parameter object for "},
    {kind::java_class, "java Class for "},
    {kind::guard, "guard variable for "},
    {kind::hidden_alias, "hidden alias for "},
    {kind::nontransaction_clone, "non-transaction clone for "},
    {kind::transaction_clone, "transaction clone for "},
    {kind::global_constructors, "global constructors keyed to "},
    {kind::global_destructors, "global destructors keyed to "},
};

// Operators whose expressions do not print as the operator between or in
// front of its operands.
enum class operator_form : unsigned char {
  ordinary,
  scope,                  // gs: "::" then the operand as it stands
  parenthesized_operand,  // sizeof, alignof, noexcept of an expression: "sizeof (x)"
  named_cast,             // static_cast<T>(x) and the other three
  call,                   // f(args)
  subscript,              // a[i]
  pack_size,              // sizeof... of a pack: its element count
  captured_pack_size,     // sizeof... of captured arguments: their count
  fold,                   // (x op ...), (... op x) and the binary folds
  designator,             // .field=value, [index]=value
  range_designator,       // [first ... last]=value
  conditional,            // a ? b : c
  new_expression,         // new (placement) type (initializer), and new[]
};
// The code array holds two letters and the terminator. form_of compares just the two letters.
struct operator_form_row {
  char code[3];
  operator_form form;
};
// The search is linear and stops at the first match, so the order of the rows does not matter as
// long as no code appears twice. An operator without a row gets the ordinary form.
constexpr operator_form_row operator_forms[] = {
    {"at", operator_form::parenthesized_operand}, {"cc", operator_form::named_cast},
    {"cl", operator_form::call},                  {"dX", operator_form::range_designator},
    {"dc", operator_form::named_cast},            {"di", operator_form::designator},
    {"dx", operator_form::designator},            {"fL", operator_form::fold},
    {"fR", operator_form::fold},                  {"fl", operator_form::fold},
    {"fr", operator_form::fold},                  {"gs", operator_form::scope},
    {"ix", operator_form::subscript},             {"na", operator_form::new_expression},
    {"nw", operator_form::new_expression},        {"nx", operator_form::parenthesized_operand},
    {"qu", operator_form::conditional},           {"rc", operator_form::named_cast},
    {"sP", operator_form::captured_pack_size},    {"sZ", operator_form::pack_size},
    {"sc", operator_form::named_cast},            {"st", operator_form::parenthesized_operand},
};

// Extended operators and casts have no table code, so op->op must not be read for them; they count
// as ordinary and their callers treat them by kind.
operator_form form_of(const comp *op) {
  if (op->kind != kind::operator_name)
    return operator_form::ordinary;
  for (const operator_form_row &row : operator_forms)
    if (row.code[0] == op->op->code[0] && row.code[1] == op->op->code[1])
      return row.form;
  return operator_form::ordinary;
}

// Writes the terminator at the current length, which is why put stops filling one byte before the
// end of the buffer. The flush count lets print_list tell an unchanged buffer from one that was
// emptied and refilled to the same length.
void flush(demangle_print_info *p) {
  p->buffer[p->length] = '\0';
  p->callback(p->buffer, p->length, p->opaque);
  p->length = 0;
  ++p->flush_count;
}

// The last character is kept apart from the buffer because a flush empties the buffer, while the
// spacing rules still need to know what was printed before it.
void put(demangle_print_info *p, char c) {
  if (p->error)
    return;
  p->buffer[p->length++] = c;
  p->last_char = c;
  if (p->length == sizeof p->buffer - 1)
    flush(p);
  // The limit is tested after the character is stored, which is harmless to the buffer because a
  // full buffer has just been flushed.
  if (++p->printed > max_output)
    p->error = true;
}

// An empty text must return early: last_char is taken from the byte before the advanced pointer,
// and with length 0 that byte would lie before the text.
void put(demangle_print_info *p, const char *text, size_t length) {
  if (p->error || length == 0)
    return;
  // The whole length is charged before anything is copied, so a text that would pass the limit is
  // dropped as a whole instead of being cut.
  p->printed += length;
  if (p->printed > max_output) {
    p->error = true;
    return;
  }
  // A text longer than the free room goes out in several pieces. The buffer never stays full after
  // a round, so the room is at least one byte and the loop makes progress.
  while (length > 0) {
    size_t room = sizeof p->buffer - 1 - p->length;
    size_t n = length < room ? length : room;
    memcpy(p->buffer + p->length, text, n);
    p->length += n;
    text += n;
    length -= n;
    if (p->length == sizeof p->buffer - 1)
      flush(p);
  }
  p->last_char = text[-1];
}

void put(demangle_print_info *p, const char *text) { put(p, text, strlen(text)); }

// A 64-bit long needs at most 20 characters with its sign, plus the terminator, so 24 bytes are
// enough.
void put_number(demangle_print_info *p, long n) {
  char text[24];
  snprintf(text, sizeof text, "%ld", n);
  put(p, text);
}

void print(demangle_print_info *p, int options, comp *c) {
  demangle_print_component(p, options, c);
}

void fail(demangle_print_info *p) { p->error = true; }

// Covers the qualifiers of types only. The forms that qualify the object of a member function are
// separate kinds and go through is_function_qualifier.
bool is_cv(kind k) {
  return k == kind::restrict_q || k == kind::volatile_q || k == kind::const_q;
}

// The argument at INDEX of the innermost template in scope.
comp *template_argument(demangle_print_info *p, const comp *param) {
  // A parameter with no template in scope is an error at once. An index past the last argument
  // only yields none, and the caller decides whether that is fatal: print_template_param fails,
  // find_pack goes on searching.
  if (p->templates == nullptr) {
    fail(p);
    return nullptr;
  }
  comp *args = p->templates->template_component->right;
  // Parameter numbers start at 0. With the arguments int, char, number 1 steps over int and
  // returns char.
  int i = param->number;
  for (comp *a = args; a != nullptr; a = a->right) {
    if (a->kind != kind::template_arglist)
      return nullptr;
    if (i <= 0)
      return a->left;
    --i;
  }
  return nullptr;
}

// Element INDEX of a pack (an argument list); a negative index selects the first.
comp *pack_element(comp *pack, int index) {
  for (comp *a = pack; a != nullptr; a = a->right) {
    if (a->kind != kind::template_arglist)
      return nullptr;
    if (index <= 0)
      return a->left;
    --index;
  }
  return nullptr;
}

// Counting stops at a node without an item, so a pack stored as one empty list node has length 0,
// not 1.
int pack_length(const comp *pack) {
  int n = 0;
  for (; pack != nullptr && pack->kind == kind::template_arglist && pack->left != nullptr;
       pack = pack->right)
    ++n;
  return n;
}

// Finds the argument pack that decides how often a pack expansion repeats, searching the left
// subtree before the right. If the step limit is hit here it only returns none, but the counter
// stays above the limit, so the next component to be printed sets the error.
comp *find_pack(demangle_print_info *p, comp *c) {
  if (c == nullptr || p->error || ++p->steps > max_steps)
    return nullptr;
  switch (c->kind) {
  case kind::template_param: {
    // Inside lambda parameters a template parameter stands for one of the lambda's own, so the
    // enclosing template's arguments must not be consulted.
    if (p->in_lambda_params)
      return nullptr;
    comp *a = template_argument(p, c);
    if (a != nullptr && a->kind == kind::template_arglist)
      return a;
    return nullptr;
  }
  // These kinds end the search. Most are leaves; a nested pack expansion is left out because it
  // repeats over its own pack when it is printed.
  case kind::pack_expansion: case kind::lambda: case kind::name: case kind::tagged_name:
  case kind::operator_name: case kind::builtin_type: case kind::function_param:
  case kind::unnamed_type: case kind::default_arg: case kind::number: case kind::float_n:
  case kind::vendor_type: case kind::java_resource:
    return nullptr;
  // Only the left link is followed for these kinds, since that is where they keep their name.
  case kind::extended_operator: case kind::ctor: case kind::dtor:
    return find_pack(p, c->left);
  default: {
    comp *a = find_pack(p, c->left);
    return a != nullptr ? a : find_pack(p, c->right);
  }
  }
}

// Puts parentheses around an operand unless it reads as one unit: a name x stays x, while a nested
// sum gets them. A missing operand is not simple, so it reaches print, which sets the error.
void print_subexpr(demangle_print_info *p, int options, comp *c) {
  bool simple = c != nullptr && (c->kind == kind::name || c->kind == kind::qual_name ||
                                 c->kind == kind::initializer_list ||
                                 c->kind == kind::function_param);
  if (!simple)
    put(p, '(');
  print(p, options, c);
  if (!simple)
    put(p, ')');
}

// Inside an expression an operator appears as its bare symbol. Sending it through print would give
// the declaration form, with the word "operator" in front.
void print_expr_op(demangle_print_info *p, int options, comp *op) {
  if (op->kind == kind::operator_name)
    put(p, op->op->name, op->op->length);
  else
    print(p, options, op);
}

void print_mod_list(demangle_print_info *p, int options, demangle_print_modifier *mods,
                    bool suffix);

// The text a modifier adds after the type it wraps.
void print_mod(demangle_print_info *p, int options, comp *mod) {
  for (const modifier_text &m : modifier_texts) {
    if (m.modifier == mod->kind) {
      put(p, m.text);
      return;
    }
  }
  switch (mod->kind) {
  case kind::noexcept_spec:
    put(p, " noexcept");
    if (mod->right != nullptr) {
      put(p, '(');
      print(p, options, mod->right);
      put(p, ')');
    }
    return;
  case kind::throw_spec:
    put(p, " throw");
    if (mod->right != nullptr) {
      put(p, '(');
      print(p, options, mod->right);
      put(p, ')');
    }
    return;
  case kind::vendor_type_qual:
    put(p, ' ');
    print(p, options, mod->right);
    return;
  case kind::ptrmem_type:
    // A member pointer to a function opens with "(" and needs no blank, as in "(A::*"; after a
    // plain type the blank separates the two, as in "int A::*".
    if (p->last_char != '(')
      put(p, ' ');
    print(p, options, mod->left);
    put(p, "::*");
    return;
  // Only the name is printed. The function type of such a node is left out.
  case kind::typed_name:
    print(p, options, mod->left);
    return;
  case kind::vector_type:
    put(p, " __vector(");
    print(p, options, mod->left);
    put(p, ')');
    return;
  default:
    // A name held back while its type prints (see typed names).
    print(p, options, mod);
    return;
  }
}

// Writes the modifiers that belong before the parameter list, then the parameters, then the
// function qualifiers. For a pointer to a function taking int and returning void, print_function
// has already written "void ", and this adds "(*)" and "(int)", giving "void (*)(int)".
void print_function_type(demangle_print_info *p, int options, comp *fn,
                         demangle_print_modifier *mods) {
  bool need_paren = false;
  bool need_space = false;
  // Looks for the first pending modifier that binds to the function as a whole. A name held back
  // by print_typed_name asks for no parentheses, so a plain function prints as "f(int)".
  for (demangle_print_modifier *m = mods; m != nullptr; m = m->next) {
    if (m->printed)
      break;
    switch (m->modifier->kind) {
    case kind::pointer: case kind::reference: case kind::rvalue_reference:
      need_paren = true;
      break;
    case kind::restrict_q: case kind::volatile_q: case kind::const_q:
    case kind::vendor_type_qual: case kind::complex: case kind::imaginary:
    case kind::ptrmem_type:
      need_space = true;
      need_paren = true;
      break;
    default:
      break;
    }
    if (need_paren)
      break;
  }
  if (need_paren) {
    // No blank goes between two opening parts such as "(" and "(" or "*" and "(", and none is
    // added when one has just been printed.
    if (!need_space && p->last_char != '(' && p->last_char != '*')
      need_space = true;
    if (need_space && p->last_char != ' ')
      put(p, ' ');
    put(p, '(');
  }
  // The list is emptied while the parts print, so that the parameter types do not pick up
  // modifiers that belong to this function. The caller's list comes back at the end.
  demangle_print_modifier *hold = p->modifiers;
  p->modifiers = nullptr;
  print_mod_list(p, options, mods, false);
  if (need_paren)
    put(p, ')');
  put(p, '(');
  // Compares node identity, so only the function type recorded by print_typed_name gets the word,
  // not function types nested in its parameters.
  if (fn == p->explicit_object_function)
    put(p, "this ");
  if (fn->right != nullptr)
    print(p, options, fn->right);
  put(p, ')');
  // The second pass prints what the first one skipped, namely the function qualifiers, which have
  // to follow the parameters as in "f() const".
  print_mod_list(p, options, mods, true);
  p->modifiers = hold;
}

// Prints the waiting modifiers before the bounds. A pointer to an array of three int gives "int
// (*) [3]".
void print_array_type(demangle_print_info *p, int options, comp *array,
                      demangle_print_modifier *mods) {
  bool need_space = true;
  if (mods != nullptr) {
    bool need_paren = false;
    for (demangle_print_modifier *m = mods; m != nullptr; m = m->next) {
      if (!m->printed) {
        // An outer array prints its own bounds first, and these follow without a blank. For two
        // rows of three int, the inner array calls back to the outer one, which writes " [2]", and
        // then "[3]" follows, giving "int [2][3]".
        if (m->modifier->kind == kind::array_type) {
          need_space = false;
        } else {
          need_paren = true;
          need_space = true;
        }
        break;
      }
    }
    if (need_paren)
      put(p, " (");
    print_mod_list(p, options, mods, false);
    if (need_paren)
      put(p, ')');
  }
  if (need_space)
    put(p, ' ');
  put(p, '[');
  if (array->left != nullptr)
    print(p, options, array->left);
  put(p, ']');
}

// Prints the pending modifiers from the innermost outwards. Without the suffix flag it steps over
// function qualifiers and leaves them unprinted for the later pass.
void print_mod_list(demangle_print_info *p, int options, demangle_print_modifier *mods,
                    bool suffix) {
  for (; mods != nullptr && !p->error; mods = mods->next) {
    if (mods->printed || (!suffix && is_function_qualifier(mods->modifier->kind)))
      continue;
    // Marked before any text is written, so that a nested pass over the same list and the helper
    // that pushed the entry both see it as done.
    mods->printed = true;
    demangle_print_template *hold = p->templates;
    // A modifier is printed with the templates that were in scope when it was pushed, not those in
    // scope now; otherwise its template parameters could resolve to the wrong arguments.
    p->templates = mods->templates;
    comp *mod = mods->modifier;
    // A function or array type takes over the rest of the list and prints it inside its own
    // brackets, so this loop has to stop here.
    if (mod->kind == kind::function_type) {
      print_function_type(p, options, mod, mods->next);
      p->templates = hold;
      return;
    }
    if (mod->kind == kind::array_type) {
      print_array_type(p, options, mod, mods->next);
      p->templates = hold;
      return;
    }
    if (mod->kind == kind::local_name) {
      // The qualifiers of the entity were taken off when it was pushed.
      demangle_print_modifier *hold_mods = p->modifiers;
      p->modifiers = nullptr;
      print(p, options, mod->left);
      p->modifiers = hold_mods;
      put(p, "::");
      comp *entity = mod->right;
      if (entity->kind == kind::default_arg) {
        put(p, "{default arg#");
        put_number(p, entity->number + 1);
        put(p, "}::");
        entity = entity->left;
      }
      while (is_function_qualifier(entity->kind))
        entity = entity->left;
      print(p, options, entity);
    } else {
      print_mod(p, options, mod);
    }
    p->templates = hold;
  }
}

// Queues the name and its qualifiers as modifiers and then prints the type, which puts them in
// place. For a const member function the list runs from the name to the qualifier: the name goes
// before the parameter list and " const" after it.
void print_typed_name(demangle_print_info *p, int options, comp *c) {
  constexpr int max_mods = 16;
  demangle_print_modifier mods[max_mods];
  int n = 0;
  comp *name = c->left;
  for (;;) {
    // The entries are in a fixed array, so more than 16 names and qualifiers together make the
    // whole print fail.
    if (n == max_mods) {
      fail(p);
      return;
    }
    mods[n] = {p->modifiers, name, false, p->templates};
    p->modifiers = &mods[n];
    ++n;
    if (!is_function_qualifier(name->kind))
      break;
    name = name->left;
  }
  // The wrapper is replaced by the name it holds, and the function type is remembered so that its
  // parameter list starts with "this ".
  if (name->kind == kind::xobj_member) {
    mods[n - 1].modifier = name->left;
    name = name->left;
    p->explicit_object_function = c->right;
  }
  if (name->kind == kind::local_name) {
    comp *entity = name->right;
    if (entity->kind == kind::default_arg)
      entity = entity->left;
    while (is_function_qualifier(entity->kind)) {
      if (n == max_mods) {
        fail(p);
        return;
      }
      // Keeps the local name at the head of the list while a qualifier is inserted behind it: the
      // head entry is copied one slot up, and its old slot takes the qualifier. The name then
      // still prints before the parameters and the qualifier after them.
      mods[n] = mods[n - 1];
      mods[n].next = &mods[n - 1];
      p->modifiers = &mods[n];
      mods[n - 1].modifier = entity;
      mods[n - 1].printed = false;
      mods[n - 1].templates = p->templates;
      ++n;
      entity = entity->left;
    }
    name = entity;
  }
  // Pushed only after the name entries have stored their scope. The function type may thus refer
  // to the arguments of this template, while the name itself prints in the outer scope.
  demangle_print_template dpt;
  bool pushed = false;
  if (name->kind == kind::templ) {
    dpt = {p->templates, name};
    p->templates = &dpt;
    pushed = true;
  }
  print(p, options, c->right);
  if (pushed)
    p->templates = dpt.next;
  // Whatever the function type did not print (the type was no function).
  while (n > 0) {
    --n;
    if (!mods[n].printed) {
      put(p, ' ');
      print_mod(p, options, mods[n].modifier);
    }
  }
  p->modifiers = mods[0].next;
}

// Pushes the modifier, prints the type it wraps, and adds the modifier's text afterwards unless a
// function or array type inside has already placed it.
void print_modifier(demangle_print_info *p, int options, comp *c) {
  comp *inner = nullptr;
  demangle_print_template *hold_templates = p->templates;
  if (is_cv(c->kind)) {
    // Arrays can push the same qualifier twice; it prints once.
    for (demangle_print_modifier *m = p->modifiers; m != nullptr; m = m->next) {
      if (!m->printed) {
        if (!is_cv(m->modifier->kind))
          break;
        if (m->modifier == c) {
          print(p, options, c->left);
          return;
        }
      }
    }
  }
  // Lambda parameters are excluded because they have no arguments to look up. The argument must be
  // inspected before anything prints, as two reference marks would otherwise follow one another.
  if ((c->kind == kind::reference || c->kind == kind::rvalue_reference) &&
      !p->in_lambda_params && c->left->kind == kind::template_param) {
    // A reference to a parameter that is itself a reference collapses.
    comp *a = template_argument(p, c->left);
    if (a != nullptr && a->kind == kind::template_arglist)
      a = pack_element(a, p->pack_index);
    if (a == nullptr) {
      fail(p);
      return;
    }
    // An lvalue reference on either side wins. With argument int& and a modifier && the argument
    // replaces the modifier and "int&" results; with argument int&& and a modifier & the inner
    // type is taken from below the argument and the modifier stays, again "int&".
    if (a->kind == kind::reference || a->kind == c->kind) {
      c = a;
      inner = a->left;
      // The type now printed comes from inside the argument, and its parameters belong to the next
      // outer template. The lookup has succeeded, so there is an entry to step over.
      p->templates = p->templates->next;
    } else if (a->kind == kind::rvalue_reference) {
      inner = a->left;
      p->templates = p->templates->next;
    }
  }
  demangle_print_modifier m = {p->modifiers, c, false, p->templates};
  p->modifiers = &m;
  // These two kinds keep the wrapped type on the right, because the left link holds the class or
  // the dimension.
  if (inner == nullptr)
    inner = c->kind == kind::ptrmem_type || c->kind == kind::vector_type ? c->right : c->left;
  print(p, options, inner);
  if (!m.printed)
    print_mod(p, options, c);
  p->modifiers = m.next;
  p->templates = hold_templates;
}

// Queues the array as a modifier of its element type, so that nested arrays print their bounds in
// source order.
void print_array(demangle_print_info *p, int options, comp *c) {
  constexpr int max_mods = 4;
  demangle_print_modifier mods[max_mods];
  demangle_print_modifier *hold = p->modifiers;
  mods[0] = {hold, c, false, p->templates};
  p->modifiers = &mods[0];
  int n = 1;
  // Qualifiers of the array act as qualifiers of its elements.
  for (demangle_print_modifier *m = hold; m != nullptr && is_cv(m->modifier->kind);
       m = m->next) {
    if (m->printed)
      continue;
    if (n == max_mods) {
      fail(p);
      return;
    }
    // The qualifier entry is copied, not relinked, because the original lives in a caller's frame
    // and must not point into this one after the return. Marking the original as printed keeps the
    // caller from writing it again.
    mods[n] = *m;
    mods[n].next = &mods[n - 1];
    p->modifiers = &mods[n];
    m->printed = true;
    ++n;
  }
  print(p, options, c->right);
  p->modifiers = hold;
  // An array or function type inside has already written this array with everything behind it, so
  // nothing is left to add.
  if (mods[0].printed)
    return;
  // The qualifiers go between the element type and the bounds: a const array of three int prints
  // as "int const [3]".
  while (n > 1) {
    --n;
    print_mod(p, options, mods[n].modifier);
  }
  print_array_type(p, options, c, p->modifiers);
}

// A function f taking char and returning a pointer to a function from int to void prints as "void
// (*f(char))(int)": the inner function type finds this one in its modifier list and writes
// "f(char)" inside its parentheses.
void print_function(demangle_print_info *p, int options, comp *c) {
  if (c->left != nullptr) {
    // The function type waits as a modifier while its result prints, so that
    // a result that is itself a function or array pointer wraps around it.
    demangle_print_modifier m = {p->modifiers, c, false, p->templates};
    p->modifiers = &m;
    print(p, options, c->left);
    p->modifiers = m.next;
    if (m.printed)
      return;
    put(p, ' ');
  }
  print_function_type(p, options, c, p->modifiers);
}

// Prints the items of a chain with separators and allows for items that turn out to be empty. The
// links must have the kind of the first node; another kind sets the error.
void print_list(demangle_print_info *p, int options, comp *c) {
  bool any = false;
  for (comp *item = c; item != nullptr && !p->error; item = item->right) {
    if (item->kind != c->kind) {
      fail(p);
      return;
    }
    if (item->left == nullptr)
      continue;
    if (any) {
      // The separator must stay in the buffer to be taken back.
      if (p->length + 2 >= sizeof p->buffer - 1)
        flush(p);
      put(p, ", ");
    }
    // Length and flush count are taken after the separator, so equal values afterwards prove that
    // the item itself wrote nothing.
    size_t length = p->length;
    unsigned long flushes = p->flush_count;
    print(p, options, item->left);
    if (p->flush_count == flushes && p->length == length) {
      // An empty pack printed nothing: take its separator back.
      if (any) {
        // With the arguments int and an empty pack, "int, " is cut back to "int". The last
        // character is restored as well, since print_template looks at it before closing the list.
        p->length -= 2;
        p->last_char = p->length > 0 ? p->buffer[p->length - 1] : '\0';
      }
    } else {
      any = true;
    }
  }
}

// Treats the template as a plain name: pending modifiers are hidden so that they cannot slip into
// the name or the arguments. The node is also recorded for print_conversion, which needs its
// arguments while the name is being printed.
void print_template(demangle_print_info *p, int options, comp *c) {
  const comp *hold_current = p->current_template;
  p->current_template = c;
  demangle_print_modifier *hold = p->modifiers;
  p->modifiers = nullptr;
  print(p, options, c->left);
  // Keeps the brackets from merging with an operator name, as in "operator< <int>". The check
  // before the closing bracket does the same for nested templates and gives "> >".
  if (p->last_char == '<')
    put(p, ' ');
  put(p, '<');
  print(p, options, c->right);
  if (p->last_char == '>')
    put(p, ' ');
  put(p, '>');
  p->modifiers = hold;
  p->current_template = hold_current;
}

// The kind of lambda template parameter declaration INDEX, or none.
const comp *lambda_declaration(const demangle_print_info *p, int index) {
  if (p->lambda_head == nullptr)
    return nullptr;
  for (const comp *d = p->lambda_head->left; d != nullptr; d = d->right, --index)
    if (index == 0)
      return d->left;
  return nullptr;
}

// Looks through pack declarations to the element they repeat, because that decides the prefix. A
// type parameter at index 0 is written "$T0", a non-type parameter at index 1 "$N1".
void put_declared_name(demangle_print_info *p, const comp *decl, int index) {
  while (decl->kind == kind::template_pack_parm && decl->left != nullptr)
    decl = decl->left;
  if (decl->kind == kind::template_non_type_parm)
    put(p, "$N");
  else if (decl->kind == kind::template_template_parm)
    put(p, "$TT");
  else
    put(p, "$T");
  put_number(p, index);
}

// Prints the argument a parameter stands for. Within lambda parameters there is no argument, so an
// invented name is printed instead: one from the lambda's template head if it declares the index,
// else "auto:1" for number 0.
void print_template_param(demangle_print_info *p, int options, comp *c) {
  if (p->in_lambda_params) {
    const comp *decl = lambda_declaration(p, c->number);
    if (decl != nullptr) {
      put_declared_name(p, decl, c->number);
    } else {
      put(p, "auto:");
      put_number(p, c->number + 1);
    }
    return;
  }
  comp *a = template_argument(p, c);
  // The current pack index picks one element, which is how print_pack_expansion gets a different
  // argument on each round.
  if (a != nullptr && a->kind == kind::template_arglist)
    a = pack_element(a, p->pack_index);
  if (a == nullptr) {
    fail(p);
    return;
  }
  // The argument may refer to parameters of an outer template.
  demangle_print_template *hold = p->templates;
  // Only the scope changes here, and it is put back afterwards. Without the step outwards, an
  // argument that itself names a parameter could be looked up in its own list again.
  p->templates = hold->next;
  print(p, options, a);
  p->templates = hold;
}

// Prints the parameters and a counter starting at 1, as in "{lambda(int)#1}", or with a template
// head "{lambda<typename $T0>($T0)#1}". The head and the flag are saved because lambdas can nest.
void print_lambda(demangle_print_info *p, int options, comp *c) {
  put(p, "{lambda");
  const comp *hold_head = p->lambda_head;
  bool hold_in = p->in_lambda_params;
  p->lambda_head = c->right;
  p->in_lambda_params = true;
  if (c->right != nullptr) {
    put(p, '<');
    int index = 0;
    for (comp *d = c->right->left; d != nullptr; d = d->right, ++index) {
      if (index > 0)
        put(p, ", ");
      print(p, options, d->left);
      put(p, ' ');
      put_declared_name(p, d->left, index);
    }
    put(p, '>');
  }
  put(p, '(');
  if (c->left != nullptr)
    print(p, options, c->left);
  put(p, ")#");
  put_number(p, c->number + 1);
  put(p, '}');
  p->lambda_head = hold_head;
  p->in_lambda_params = hold_in;
}

void print_conversion(demangle_print_info *p, int options, comp *c) {
  // The type may name the parameters of the enclosing template.
  demangle_print_template dpt;
  bool pushed = false;
  // A conversion operator is printed as part of the template's name, before its argument list, so
  // the template has to be put in scope here for the type alone.
  if (p->current_template != nullptr) {
    dpt = {p->templates, p->current_template};
    p->templates = &dpt;
    pushed = true;
  }
  print(p, options, c->left);
  if (pushed)
    p->templates = dpt.next;
}

// Integer types print as a number with a suffix, so an unsigned long 5 becomes "5ul". Other types
// get a cast in front, as in "(E)1". The minus sign comes from the node's kind.
void print_literal(demangle_print_info *p, int options, comp *c) {
  literal_style style = literal_style::plain;
  comp *type = c->left;
  bool negative = c->kind == kind::literal_neg;
  if (type->kind == kind::builtin_type) {
    style = type->builtin->style;
    switch (style) {
    case literal_style::integer: case literal_style::unsigned_int:
    case literal_style::long_int: case literal_style::unsigned_long:
    case literal_style::long_long: case literal_style::unsigned_long_long:
      if (negative)
        put(p, '-');
      print(p, options, c->right);
      switch (style) {
      case literal_style::unsigned_int: put(p, 'u'); break;
      case literal_style::long_int: put(p, 'l'); break;
      case literal_style::unsigned_long: put(p, "ul"); break;
      case literal_style::long_long: put(p, "ll"); break;
      case literal_style::unsigned_long_long: put(p, "ull"); break;
      default: break;
      }
      return;
    case literal_style::boolean:
      // Only the single digits 0 and 1 have a word. Any other value, or a negative one, falls
      // through to the cast form.
      if (!negative && c->right->length == 1) {
        if (c->right->text[0] == '0') {
          put(p, "false");
          return;
        }
        if (c->right->text[0] == '1') {
          put(p, "true");
          return;
        }
      }
      break;
    default:
      break;
    }
  }
  put(p, '(');
  print(p, options, type);
  put(p, ')');
  if (negative)
    put(p, '-');
  if (style == literal_style::floating)
    put(p, '[');
  print(p, options, c->right);
  if (style == literal_style::floating)
    put(p, ']');
}

// Accepts the two-operand forms. A range has three operands and is recognized by
// is_range_designator, so callers test both.
bool is_designated_init(const comp *c) {
  if (c == nullptr || c->kind != kind::binary)
    return false;
  operator_form form = form_of(c->left);
  return form == operator_form::designator || form == operator_form::range_designator;
}

bool is_range_designator(const comp *c) {
  return c != nullptr && c->kind == kind::trinary &&
         form_of(c->left) == operator_form::range_designator;
}

// .field=value and [index]=value; a nested designator follows directly.
void print_designated_init(demangle_print_info *p, int options, comp *c) {
  const char *code = c->left->op->code;
  comp *ops = c->right;
  put(p, code[1] == 'i' ? '.' : '[');
  print(p, options, ops->left);
  if (code[1] == 'x')
    put(p, ']');
  comp *value = ops->right;
  // Chained designators get no "=" or parentheses between them: a field a holding field b with
  // value 1 prints as ".a.b=(1)".
  if (is_designated_init(value) || is_range_designator(value)) {
    print(p, options, value);
    return;
  }
  put(p, '=');
  print_subexpr(p, options, value);
}

// Handles the one-sided folds, where the first operand is the operator and the second the pack: a
// left fold over the first parameter with + gives "(...+{parm#1})". The folds with an initial
// value have three operands and are printed by print_trinary.
void print_fold(demangle_print_info *p, int options, comp *op, comp *first, comp *second) {
  int hold = p->pack_index;
  p->pack_index = -1;
  const char *code = op->op->code;
  comp *fold_op = first;
  switch (code[1]) {
  case 'l':
    put(p, "(...");
    print_expr_op(p, options, fold_op);
    print_subexpr(p, options, second);
    put(p, ')');
    break;
  case 'r':
    put(p, '(');
    print_subexpr(p, options, second);
    print_expr_op(p, options, fold_op);
    put(p, "...)");
    break;
  default:
    break;
  }
  p->pack_index = hold;
}

void print_unary(demangle_print_info *p, int options, comp *c) {
  comp *op = c->left;
  comp *operand = c->right;
  operator_form form = form_of(op);
  if (op->kind == kind::operator_name) {
    // An operand wrapped in binary_args marks the suffix form, so the operand goes first and the
    // operator after it.
    if (operand->kind == kind::binary_args) {
      // The suffix forms of ++ and --.
      print_subexpr(p, options, operand->left);
      print_expr_op(p, options, op);
      return;
    }
    // The count is already known from the template arguments, so the number is printed instead of
    // the expression. No pack found counts as 0.
    if (form == operator_form::pack_size) {
      put_number(p, pack_length(find_pack(p, operand)));
      return;
    }
    if (form == operator_form::captured_pack_size) {
      // Counts what the captured arguments expand to: an expansion adds the length of its pack, a
      // parameter bound to a pack does the same, and any other item adds 1. An expansion over two
      // types followed by one plain type gives 3.
      int n = 0;
      for (comp *a = operand; a != nullptr && a->kind == kind::template_arglist; a = a->right) {
        if (a->left == nullptr)
          continue;
        if (a->left->kind == kind::pack_expansion) {
          n += pack_length(find_pack(p, a->left->left));
        } else if (a->left->kind == kind::template_param) {
          comp *arg = template_argument(p, a->left);
          n += arg != nullptr && arg->kind == kind::template_arglist ? pack_length(arg) : 1;
        } else {
          ++n;
        }
      }
      put_number(p, n);
      return;
    }
  }
  if (op->kind == kind::cast) {
    put(p, '(');
    print(p, options, op->left);
    put(p, ')');
  } else {
    print_expr_op(p, options, op);
  }
  // Parentheses directly after "::" would not be valid C++, so the operand is printed bare here.
  if (form == operator_form::scope) {
    print(p, options, operand);
  } else if (form == operator_form::parenthesized_operand) {
    put(p, '(');
    print(p, options, operand);
    put(p, ')');
  } else {
    print_subexpr(p, options, operand);
  }
}

// Handles two-operand expressions. The special forms return early; the rest share one path, with a
// call leaving out the operator symbol and a subscript putting brackets around its right operand.
void print_binary(demangle_print_info *p, int options, comp *c) {
  comp *op = c->left;
  comp *args = c->right;
  if (args->kind != kind::binary_args || op->kind != kind::operator_name) {
    if (args->kind == kind::binary_args && op->kind == kind::extended_operator) {
      print_subexpr(p, options, args->left);
      print(p, options, op);
      print_subexpr(p, options, args->right);
      return;
    }
    fail(p);
    return;
  }
  operator_form form = form_of(op);
  if (form == operator_form::named_cast) {
    print_expr_op(p, options, op);
    put(p, '<');
    print(p, options, args->left);
    put(p, ">(");
    print(p, options, args->right);
    put(p, ')');
    return;
  }
  if (form == operator_form::fold) {
    print_fold(p, options, op, args->left, args->right);
    return;
  }
  if (is_designated_init(c)) {
    print_designated_init(p, options, c);
    return;
  }
  // A greater-than sign inside template arguments would look like the end of the list, so the
  // whole comparison gets its own parentheses.
  bool greater = op->op->length == 1 && op->op->name[0] == '>';
  if (greater)
    put(p, '(');
  if (form == operator_form::call && args->left->kind == kind::typed_name) {
    // A call prints the callee's name, not its parameter types.
    if (args->left->right->kind != kind::function_type)
      fail(p);
    print_subexpr(p, options, args->left->left);
  } else {
    print_subexpr(p, options, args->left);
  }
  if (form == operator_form::subscript) {
    put(p, '[');
    print(p, options, args->right);
    put(p, ']');
  } else {
    if (form != operator_form::call)
      print_expr_op(p, options, op);
    print_subexpr(p, options, args->right);
  }
  if (greater)
    put(p, ')');
}

// The three operands sit in two chained nodes, so both links are checked before they are read.
// Whatever is no fold, range or conditional is printed as a new expression.
void print_trinary(demangle_print_info *p, int options, comp *c) {
  comp *op = c->left;
  comp *arg1 = c->right;
  if (arg1->kind != kind::trinary_arg1 || arg1->right->kind != kind::trinary_arg2 ||
      op->kind != kind::operator_name) {
    fail(p);
    return;
  }
  comp *first = arg1->left;
  comp *second = arg1->right->left;
  comp *third = arg1->right->right;
  operator_form form = form_of(op);
  if (form == operator_form::fold) {
    // (init op ... op pack) and (pack op ... op init)
    int hold = p->pack_index;
    // Saved and restored around the fold, since it may itself be inside a pack expansion whose
    // current index is still needed.
    p->pack_index = -1;
    put(p, '(');
    print_subexpr(p, options, second);
    print_expr_op(p, options, first);
    put(p, "...");
    print_expr_op(p, options, first);
    print_subexpr(p, options, third);
    put(p, ')');
    p->pack_index = hold;
    return;
  }
  if (form == operator_form::range_designator) {
    put(p, '[');
    print(p, options, first);
    put(p, " ... ");
    print(p, options, second);
    put(p, ']');
    if (is_designated_init(third) || is_range_designator(third)) {
      print(p, options, third);
    } else {
      put(p, '=');
      print_subexpr(p, options, third);
    }
    return;
  }
  if (form == operator_form::conditional) {
    print_subexpr(p, options, first);
    print_expr_op(p, options, op);
    print_subexpr(p, options, second);
    put(p, " : ");
    print_subexpr(p, options, third);
    return;
  }
  // new and new[]
  put(p, "new ");
  // The placement list can be present but empty, with no first item. Testing that item avoids
  // printing an empty pair of parentheses.
  if (first != nullptr && first->left != nullptr) {
    print_subexpr(p, options, first);
    put(p, ' ');
  }
  print(p, options, second);
  if (third != nullptr)
    print_subexpr(p, options, third);
}

// Decodes the escapes while printing, so "a$Sb" becomes "a/b". A "$" at the end or before another
// letter is printed as it stands.
void print_java_resource(demangle_print_info *p, const comp *c) {
  put(p, "java resource ");
  for (int i = 0; i < c->length; ++i) {
    char ch = c->text[i];
    if (ch == '$' && i + 1 < c->length) {
      char e = c->text[i + 1];
      if (e == 'S' || e == '_' || e == '$') {
        put(p, e == 'S' ? '/' : e == '_' ? '.' : '$');
        ++i;
        continue;
      }
    }
    put(p, ch);
  }
}

// Prints the pattern once per element. For the pack int, char and a pattern that adds a pointer
// the result is "int*, char*". An empty pack prints nothing, which print_list notices in order to
// drop its separator.
void print_pack_expansion(demangle_print_info *p, int options, comp *c) {
  comp *pack = find_pack(p, c->left);
  if (pack == nullptr) {
    // Only function parameter packs (or none) are involved.
    print(p, options, c->left);
    put(p, "...");
    return;
  }
  int n = pack_length(pack);
  // An expansion can lie within the pattern of another, so the outer index is put back after the
  // loop.
  int hold = p->pack_index;
  for (int i = 0; i < n && !p->error; ++i) {
    p->pack_index = i;
    print(p, options, c->left);
    if (i < n - 1)
      put(p, ", ");
  }
  p->pack_index = hold;
}

// Prints the enclosing module first. A partition p of module b inside a comes out as "a.b:p".
void print_module(demangle_print_info *p, int options, const comp *m) {
  if (m->left != nullptr) {
    print_module(p, options, m->left);
    put(p, m->kind == kind::module_partition ? ':' : '.');
  }
  print(p, options, m->right);
}

// A special name or global key: its text, then the entity.
void print_special_name(demangle_print_info *p, int options, comp *c) {
  for (const special_name_text &s : special_name_texts) {
    if (s.special == c->kind) {
      put(p, s.text);
      break;
    }
  }
  print(p, options, c->left);
}

// There is no default case, so a kind added to the enumeration without a case here would silently
// print nothing.
void print_inner(demangle_print_info *p, int options, comp *c) {
  switch (c->kind) {
  case kind::name:
  case kind::vendor_type:
    put(p, c->text, c->length);
    return;
  case kind::builtin_type:
    put(p, c->builtin->name, c->builtin->length);
    return;
  case kind::float_n:
    put(p, "_Float");
    put_number(p, c->number);
    if (c->text != nullptr)
      put(p, 'x');
    return;
  case kind::number:
    put_number(p, c->number);
    return;
  case kind::qual_name:
  case kind::local_name: {
    // Modifiers waiting to be printed belong to the entity, not to the
    // function it is local to.
    demangle_print_modifier *hold = p->modifiers;
    if (c->kind == kind::local_name)
      p->modifiers = nullptr;
    print(p, options, c->left);
    p->modifiers = hold;
    put(p, "::");
    comp *entity = c->right;
    if (c->kind == kind::local_name && entity->kind == kind::default_arg) {
      put(p, "{default arg#");
      put_number(p, entity->number + 1);
      put(p, "}::");
      entity = entity->left;
    }
    print(p, options, entity);
    return;
  }
  case kind::default_arg:
    print(p, options, c->left);
    return;
  case kind::typed_name:
    print_typed_name(p, options, c);
    return;
  case kind::templ:
    print_template(p, options, c);
    return;
  case kind::template_param:
    print_template_param(p, options, c);
    return;
  case kind::function_param:
    if (c->number == 0) {
      put(p, "this");
    } else {
      put(p, "{parm#");
      put_number(p, c->number);
      put(p, '}');
    }
    return;
  case kind::ctor:
    print(p, options, c->left);
    return;
  case kind::dtor:
    put(p, '~');
    print(p, options, c->left);
    return;
  case kind::vtable: case kind::vtt: case kind::typeinfo: case kind::typeinfo_name:
  case kind::typeinfo_fn: case kind::thunk: case kind::virtual_thunk:
  case kind::covariant_thunk: case kind::tls_init: case kind::tls_wrapper:
  case kind::tparm_object: case kind::java_class: case kind::guard: case kind::hidden_alias:
  case kind::nontransaction_clone: case kind::transaction_clone:
  case kind::global_constructors: case kind::global_destructors:
    print_special_name(p, options, c);
    return;
  case kind::construction_vtable:
    put(p, "construction vtable for ");
    print(p, options, c->left);
    put(p, "-in-");
    print(p, options, c->right);
    return;
  case kind::reference_temporary:
    put(p, "reference temporary #");
    print(p, options, c->right);
    put(p, " for ");
    print(p, options, c->left);
    return;
  case kind::java_resource:
    print_java_resource(p, c);
    return;
  case kind::module_init:
    put(p, "initializer for module ");
    if (c->left != nullptr)
      print_module(p, options, c->left);
    return;
  case kind::restrict_q: case kind::volatile_q: case kind::const_q:
  case kind::restrict_this: case kind::volatile_this: case kind::const_this:
  case kind::reference_this: case kind::rvalue_reference_this:
  case kind::transaction_safe: case kind::noexcept_spec: case kind::throw_spec:
  case kind::vendor_type_qual: case kind::pointer: case kind::reference:
  case kind::rvalue_reference: case kind::complex: case kind::imaginary:
  case kind::ptrmem_type: case kind::vector_type:
    // print_modifier reads through the left link, for example to find a template parameter under a
    // reference, so a missing one is refused here first.
    if (c->left == nullptr) {
      fail(p);
      return;
    }
    print_modifier(p, options, c);
    return;
  case kind::function_type:
    print_function(p, options, c);
    return;
  case kind::array_type:
    print_array(p, options, c);
    return;
  case kind::arglist:
  case kind::template_arglist:
    print_list(p, options, c);
    return;
  case kind::initializer_list:
    if (c->left != nullptr)
      print(p, options, c->left);
    put(p, '{');
    if (c->right != nullptr)
      print(p, options, c->right);
    put(p, '}');
    return;
  case kind::operator_name: {
    const demangle_operator *op = c->op;
    int length = op->length;
    put(p, "operator");
    // Names that start with a lower-case letter are words and need a blank, as in "operator new";
    // symbols follow directly, as in "operator+".
    if (op->name[0] >= 'a' && op->name[0] <= 'z')
      put(p, ' ');
    // A trailing blank in the stored name serves expressions, where an operand follows. It is left
    // off when the operator itself is named.
    if (length > 0 && op->name[length - 1] == ' ')
      --length;
    put(p, op->name, length);
    return;
  }
  case kind::literal_operator:
    put(p, "operator\"\" ");
    print(p, options, c->left);
    return;
  case kind::extended_operator:
    put(p, "operator ");
    print(p, options, c->left);
    return;
  case kind::conversion:
    put(p, "operator ");
    print_conversion(p, options, c);
    return;
  case kind::cast:
    put(p, '(');
    print(p, options, c->left);
    put(p, ')');
    return;
  case kind::nullary:
    print_expr_op(p, options, c->left);
    return;
  case kind::unary:
    print_unary(p, options, c);
    return;
  case kind::binary:
    print_binary(p, options, c);
    return;
  case kind::trinary:
    print_trinary(p, options, c);
    return;
  // These nodes only hold operands and are taken apart by the expression printers. Met on their
  // own, they mean a malformed tree.
  case kind::binary_args: case kind::trinary_arg1: case kind::trinary_arg2:
    fail(p);
    return;
  case kind::literal:
  case kind::literal_neg:
    print_literal(p, options, c);
    return;
  case kind::decltype_expr:
    put(p, "decltype (");
    print(p, options, c->left);
    put(p, ')');
    return;
  case kind::lambda:
    print_lambda(p, options, c);
    return;
  case kind::unnamed_type:
    put(p, "{unnamed type#");
    put_number(p, c->number + 1);
    put(p, '}');
    return;
  case kind::unnamed_enum:
    put(p, "{enum:");
    print(p, options, c->left);
    put(p, '{');
    print(p, options, c->right);
    put(p, "}}");
    return;
  case kind::pack_expansion:
    print_pack_expansion(p, options, c);
    return;
  case kind::tagged_name:
    print(p, options, c->left);
    put(p, "[abi:");
    print(p, options, c->right);
    put(p, ']');
    return;
  case kind::clone:
    print(p, options, c->left);
    put(p, " [clone ");
    print(p, options, c->right);
    put(p, ']');
    return;
  case kind::friend_name:
    print(p, options, c->left);
    put(p, "[friend]");
    return;
  case kind::module_name:
  case kind::module_partition:
    print_module(p, options, c);
    return;
  case kind::module_entity:
    print(p, options, c->left);
    put(p, '@');
    print_module(p, options, c->right);
    return;
  case kind::structured_binding:
    put(p, '[');
    print(p, options, c->left);
    put(p, ']');
    return;
  case kind::template_head:
    put(p, '<');
    print(p, options, c->left);
    put(p, '>');
    return;
  case kind::template_type_parm:
    put(p, "typename");
    return;
  case kind::template_non_type_parm:
    print(p, options, c->left);
    return;
  case kind::template_template_parm:
    put(p, "template<");
    if (c->left != nullptr)
      print(p, options, c->left);
    put(p, "> class");
    return;
  case kind::template_pack_parm:
    print(p, options, c->left);
    put(p, "...");
    return;
  case kind::constraints: {
    print(p, options, c->left);
    put(p, " requires ");
    // The constraint names the parameters of the constrained template.
    const comp *name = c->left;
    if (name->kind == kind::typed_name)
      name = name->left;
    // Function qualifiers and the explicit-object wrapper sit around the name, so they are peeled
    // off to see whether a template is underneath.
    while (is_function_qualifier(name->kind) || name->kind == kind::xobj_member)
      name = name->left;
    demangle_print_template dpt;
    bool pushed = name->kind == kind::templ;
    if (pushed) {
      dpt = {p->templates, name};
      p->templates = &dpt;
    }
    print(p, options, c->right);
    if (pushed)
      p->templates = dpt.next;
    return;
  }
  case kind::xobj_member:
    print(p, options, c->left);
    return;
  case kind::vendor_expr:
    print(p, options, c->left);
    put(p, '(');
    if (c->right != nullptr)
      print(p, options, c->right);
    put(p, ')');
    return;
  }
}

}  // namespace

// The only way into print_inner, so the limits hold for each component printed. The printing mark
// is kept in the tree itself, so one tree must not be printed by two calls at the same time.
void demangle_print_component(demangle_print_info *p, int options, demangle_component *c) {
  if (p->error)
    return;
  // A component may be open twice, since it can legitimately recur inside itself through shared
  // subtrees; a third entry is taken as a cycle and refused.
  if (c == nullptr || c->printing > 1 || p->depth >= max_depth || ++p->steps > max_steps) {
    p->error = true;
    return;
  }
  ++c->printing;
  ++p->depth;
  print_inner(p, options, c);
  // The helpers return normally after an error too, so both counters are brought back on that path
  // and the tree is left with its marks cleared.
  --p->depth;
  --c->printing;
}

// Returns 1 on success and 0 on failure. The callback may already have received pieces by the time
// an error appears, so a caller must discard what it collected when the result is 0.
int demangle_print_tree(int options, demangle_component *tree, demangle_callback callback,
                        void *opaque) {
  demangle_print_info p;
  p.length = 0;
  p.last_char = '\0';
  p.callback = callback;
  p.opaque = opaque;
  p.flush_count = 0;
  p.error = false;
  p.templates = nullptr;
  p.modifiers = nullptr;
  p.depth = 0;
  // Means that no pack expansion is in progress; print_pack_expansion sets real indexes from 0
  // upwards.
  p.pack_index = -1;
  p.lambda_head = nullptr;
  p.in_lambda_params = false;
  p.current_template = nullptr;
  p.steps = 0;
  p.printed = 0;
  p.explicit_object_function = nullptr;
  demangle_print_component(&p, options, tree);
  // Delivers the rest of the buffer. This happens even when it is empty, so a successful call
  // reaches the callback at least once.
  if (!p.error)
    flush(&p);
  return p.error ? 0 : 1;
}
