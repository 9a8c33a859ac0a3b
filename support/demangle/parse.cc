// Parser of mangled C++ names.  The grammar is the Itanium C++ ABI's.  Above
// each parse function a one-line comment gives the production it reads, so
// that the parser can be checked against the grammar function by function;
// the other comments note where it chooses between readings.
#include "support/demangle/parse.h"

#include <climits>
#include <cstring>

#include "support/demangle/demangle.h"

// Sorted by code; searched by bisection.
const demangle_operator demangle_operators[] = {
    {"aN", "&=", 2, 2},        {"aS", "=", 1, 2},           {"aa", "&&", 2, 2},
    {"ad", "&", 1, 1},         {"an", "&", 1, 2},           {"at", "alignof ", 8, 1},
    {"aw", "co_await ", 9, 1}, {"az", "alignof ", 8, 1},    {"cc", "const_cast", 10, 2},
    {"cl", "()", 2, 2},        {"cm", ",", 1, 2},           {"co", "~", 1, 1},
    {"dV", "/=", 2, 2},        {"dX", "[...]=", 6, 3},      {"da", "delete[] ", 9, 1},
    {"dc", "dynamic_cast", 12, 2}, {"de", "*", 1, 1},       {"di", "=", 1, 2},
    {"dl", "delete ", 7, 1},   {"ds", ".*", 2, 2},          {"dt", ".", 1, 2},
    {"dv", "/", 1, 2},         {"dx", "]=", 2, 2},          {"eO", "^=", 2, 2},
    {"eo", "^", 1, 2},         {"eq", "==", 2, 2},          {"fL", "...", 3, 3},
    {"fR", "...", 3, 3},       {"fl", "...", 3, 2},         {"fr", "...", 3, 2},
    {"ge", ">=", 2, 2},        {"gs", "::", 2, 1},          {"gt", ">", 1, 2},
    {"ix", "[]", 2, 2},        {"lS", "<<=", 3, 2},         {"le", "<=", 2, 2},
    {"li", "operator\"\" ", 11, 1}, {"ls", "<<", 2, 2},     {"lt", "<", 1, 2},
    {"mI", "-=", 2, 2},        {"mL", "*=", 2, 2},          {"mi", "-", 1, 2},
    {"ml", "*", 1, 2},         {"mm", "--", 2, 1},          {"na", "new[]", 5, 3},
    {"ne", "!=", 2, 2},        {"ng", "-", 1, 1},           {"nt", "!", 1, 1},
    {"nw", "new", 3, 3},       {"nx", "noexcept", 8, 1},    {"oR", "|=", 2, 2},
    {"oo", "||", 2, 2},        {"or", "|", 1, 2},           {"pL", "+=", 2, 2},
    {"pl", "+", 1, 2},         {"pm", "->*", 3, 2},         {"pp", "++", 2, 1},
    {"ps", "+", 1, 1},         {"pt", "->", 2, 2},          {"qu", "?", 1, 3},
    {"rM", "%=", 2, 2},        {"rS", ">>=", 3, 2},         {"rc", "reinterpret_cast", 16, 2},
    {"rm", "%", 1, 2},         {"rs", ">>", 2, 2},          {"sP", "sizeof...", 9, 1},
    {"sZ", "sizeof...", 9, 1}, {"sc", "static_cast", 11, 2}, {"ss", "<=>", 3, 2},
    {"st", "sizeof ", 7, 1},   {"sz", "sizeof ", 7, 1},     {"tr", "throw", 5, 0},
    {"tw", "throw ", 6, 1},
};
// find_operator bisects up to this count, so every row has to stand in character-code order, where
// upper case sorts before lower case: "aS" comes before "aa".
const int demangle_operator_count = sizeof demangle_operators / sizeof demangle_operators[0];
// Pins the number of rows. Adding or removing an operator stops the build until the number here is
// changed as well.
static_assert(sizeof demangle_operators / sizeof demangle_operators[0] == 73);

namespace {

// The text must be a string literal, because sizeof minus 1 gives its length without the closing
// NUL: "bool" takes 5 bytes and gets length 4. With a pointer it would measure the pointer.
#define BUILTIN(text, style) {text, sizeof text - 1, literal_style::style}
// Indexed by letter - 'a'; rows without a name are not builtin codes.
const demangle_builtin letter_builtins[26] = {
    BUILTIN("signed char", plain),        BUILTIN("bool", boolean),
    BUILTIN("char", plain),               BUILTIN("double", floating),
    BUILTIN("long double", floating),     BUILTIN("float", floating),
    BUILTIN("__float128", floating),      BUILTIN("unsigned char", plain),
    BUILTIN("int", integer),              BUILTIN("unsigned int", unsigned_int),
    {nullptr, 0, literal_style::plain},   BUILTIN("long", long_int),
    BUILTIN("unsigned long", unsigned_long), BUILTIN("__int128", plain),
    BUILTIN("unsigned __int128", plain),  {nullptr, 0, literal_style::plain},
    {nullptr, 0, literal_style::plain},   {nullptr, 0, literal_style::plain},
    BUILTIN("short", plain),              BUILTIN("unsigned short", plain),
    {nullptr, 0, literal_style::plain},   BUILTIN("void", void_type),
    BUILTIN("wchar_t", plain),            BUILTIN("long long", long_long),
    BUILTIN("unsigned long long", unsigned_long_long), BUILTIN("...", plain),
};
const demangle_builtin builtin_decimal64 = BUILTIN("decimal64", plain);
const demangle_builtin builtin_decimal128 = BUILTIN("decimal128", plain);
const demangle_builtin builtin_decimal32 = BUILTIN("decimal32", plain);
const demangle_builtin builtin_half = BUILTIN("half", floating);
const demangle_builtin builtin_char8 = BUILTIN("char8_t", plain);
const demangle_builtin builtin_char16 = BUILTIN("char16_t", plain);
const demangle_builtin builtin_char32 = BUILTIN("char32_t", plain);
// expr_primary recognises the null pointer type by the address of this object, not by its text, so
// there must be just one of it.
const demangle_builtin builtin_nullptr = BUILTIN("decltype(nullptr)", plain);
const demangle_builtin builtin_bfloat16 = BUILTIN("std::bfloat16_t", floating);
const demangle_builtin builtin_auto = BUILTIN("auto", plain);
const demangle_builtin builtin_decltype_auto = BUILTIN("decltype(auto)", plain);

// The builtin types of two letters "D" and one of these.
struct d_builtin {
  char code;
  const demangle_builtin *type;
};
// parse_type lists the same letters as case labels before it searches this table. A new row needs
// its label there, and a label without a row would leave no component and fail the parse.
constexpr d_builtin d_builtin_table[] = {
    {'a', &builtin_auto},       {'c', &builtin_decltype_auto}, {'d', &builtin_decimal64},
    {'e', &builtin_decimal128}, {'f', &builtin_decimal32},     {'h', &builtin_half},
    {'u', &builtin_char8},      {'s', &builtin_char16},        {'i', &builtin_char32},
    {'n', &builtin_nullptr},
};
#undef BUILTIN

// One abbreviation made of "S" and a letter. The address of text also serves as an identity:
// is_standard_text compares pointers to tell whether a name was built from this table.
struct standard_substitution {
  char code;
  const char *text;
  // The name that a constructor or destructor after the abbreviation repeats. It is null for
  // "std", which has no constructor, and substitution then leaves last_name as it was.
  const char *ctor_name;
};
// Searched from top to bottom by code, so the order of the rows is free.
const standard_substitution standard_substitutions[] = {
    {'t', "std", nullptr},
    {'a', "std::allocator", "allocator"},
    {'b', "std::basic_string", "basic_string"},
    {'s', "std::basic_string<char, std::char_traits<char>, std::allocator<char> >",
     "basic_string"},
    {'i', "std::basic_istream<char, std::char_traits<char> >", "basic_istream"},
    {'o', "std::basic_ostream<char, std::char_traits<char> >", "basic_ostream"},
    {'d', "std::basic_iostream<char, std::char_traits<char> >", "basic_iostream"},
};

using comp = demangle_component;

// The <CV-qualifiers> letters: the qualifier of a type, and the same one
// applying to the object of a member function.
struct cv_qualifier {
  char code;
  component_kind of_type;
  component_kind of_object;
};
constexpr cv_qualifier cv_qualifier_table[] = {
    {'r', component_kind::restrict_q, component_kind::restrict_this},
    {'V', component_kind::volatile_q, component_kind::volatile_this},
    {'K', component_kind::const_q, component_kind::const_this},
};

// Returns null for any other character, including the '\0' that peek gives at the end, so callers
// use the result itself as the test.
const cv_qualifier *find_cv_qualifier(char code) {
  for (const cv_qualifier &q : cv_qualifier_table)
    if (q.code == code)
      return &q;
  return nullptr;
}

// Type modifiers: a letter, then the <type> it modifies.
struct type_modifier {
  char code;
  component_kind kind;
};
// The letters here are also case labels in parse_type, and both places have to change together.
constexpr type_modifier type_modifier_table[] = {
    {'P', component_kind::pointer},          {'R', component_kind::reference},
    {'O', component_kind::rvalue_reference}, {'C', component_kind::complex},
    {'G', component_kind::imaginary},
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

// A recursive-descent parser whose state lives in the demangle_info, so a parser is no more than a
// pointer to it. A null or false result means failure and is handed up to demangle_parse. The
// position is not put back on failure, except where parse_type tries two readings of a conversion
// operator's type.
struct parser {
  // Borrowed from the caller of demangle_parse. It holds the input range, the component and
  // substitution arrays with their capacities, and the flags that change how a code is read.
  demangle_info *di;

  // The end of the input reads as '\0'. No production starts with that character, so most
  // functions fail at the end without a bounds test of their own.
  char peek() const { return di->pos < di->end ? *di->pos : '\0'; }
  char peek_next() const { return di->pos + 1 < di->end ? di->pos[1] : '\0'; }
  // Makes no bounds check, unlike next and a check for a letter, which both stay put at the end.
  // Use it for bytes that a peek or remaining has already shown to be there.
  void advance(int n) { di->pos += n; }
  // Does not move at the end, so calling it again keeps giving '\0' and the position stays within
  // the input.
  char next() {
    char c = peek();
    if (c != '\0')
      ++di->pos;
    return c;
  }
  // Consumes the character only when it matches. Callers that ignore the result, as with
  // check('Y'), use it to skip an optional letter.
  bool check(char c) {
    if (peek() != c)
      return false;
    ++di->pos;
    return true;
  }
  long remaining() const { return di->end - di->pos; }

  // Components come from a fixed array and are not freed one by one. A full array gives null,
  // which ends the parse like any syntax error.
  comp *make(component_kind kind) {
    if (di->components_used >= di->component_capacity)
      return nullptr;
    comp *c = &di->components[di->components_used++];
    // Slots can be used twice, since parse_type lowers components_used when it drops a reading.
    // Without the clearing, old children or text would show up in the new component.
    memset(c, 0, sizeof *c);
    c->kind = kind;
    return c;
  }
  // Components that need a left child (or both) fail without it.
  comp *make2(component_kind kind, comp *left, comp *right) {
    // Because a missing child is tested here, callers can pass the result of a parse straight in,
    // as in make2(kind, parse_type(), nullptr), and a failure travels upwards. A new kind that is
    // listed nowhere falls under default and needs its left child.
    switch (kind) {
    case component_kind::qual_name: case component_kind::local_name:
    case component_kind::typed_name: case component_kind::templ:
    case component_kind::construction_vtable: case component_kind::vendor_type_qual:
    case component_kind::ptrmem_type: case component_kind::vector_type:
    case component_kind::unary: case component_kind::binary: case component_kind::binary_args:
    case component_kind::trinary: case component_kind::trinary_arg1:
    case component_kind::trinary_arg2: case component_kind::literal:
    case component_kind::literal_neg: case component_kind::tagged_name:
    case component_kind::clone: case component_kind::module_entity:
    case component_kind::unnamed_enum: case component_kind::constraints:
    case component_kind::reference_temporary:
      if (left == nullptr || right == nullptr)
        return nullptr;
      break;
    // For these kinds a null child can have a meaning, such as an array without a dimension or an
    // empty parameter list. A caller that must tell this from a failed parse has to test the child
    // itself, as the list builders do.
    case component_kind::function_type: case component_kind::array_type:
    case component_kind::arglist: case component_kind::template_arglist:
    case component_kind::initializer_list: case component_kind::lambda:
    case component_kind::module_name: case component_kind::module_partition:
    case component_kind::noexcept_spec: case component_kind::throw_spec:
    case component_kind::restrict_this: case component_kind::volatile_this:
    case component_kind::const_this: case component_kind::reference_this:
    case component_kind::rvalue_reference_this: case component_kind::transaction_safe:
    case component_kind::template_head: case component_kind::template_template_parm:
    case component_kind::nullary: case component_kind::vendor_expr:
      break;
    default:
      // Kinds with one operand, such as pointer, vtable or ctor. The right child is passed on
      // unchecked.
      if (left == nullptr)
        return nullptr;
      break;
    }
    comp *c = make(kind);
    if (c == nullptr)
      return nullptr;
    c->left = left;
    c->right = right;
    return c;
  }
  // The text is not copied. It points into the input or at a string constant, so the input has to
  // live as long as the tree. An empty or missing text gives null.
  comp *make_name(const char *text, int length) {
    if (text == nullptr || length <= 0)
      return nullptr;
    comp *c = make(component_kind::name);
    if (c == nullptr)
      return nullptr;
    c->text = text;
    c->length = length;
    return c;
  }
  comp *make_number(component_kind kind, int number) {
    comp *c = make(kind);
    if (c != nullptr)
      c->number = number;
    return c;
  }
  // Keeps the address of the table entry, which is what expr_primary compares and where
  // parameter_list looks up the style.
  comp *make_builtin(const demangle_builtin *type) {
    comp *c = make(component_kind::builtin_type);
    if (c != nullptr)
      c->builtin = type;
    return c;
  }
  // The order of the calls gives the numbering: the first component added is S_, the second S0_,
  // the third S1_. One call too many or too few shifts every later reference. A null component is
  // refused, so a failed parse can be passed in unchecked.
  bool add_substitution(comp *c) {
    if (c == nullptr || di->substitutions_used >= di->substitution_capacity)
      return false;
    di->substitutions[di->substitutions_used++] = c;
    return true;
  }

  // <number> ::= [n] <non-negative decimal integer>; -1 on overflow or when no digit follows.
  int number() {
    // "n5" gives -5, and "n1" gives the same -1 as a failure. This works because the callers
    // refuse negative results; offsets that may be negative go through skip_number.
    bool negative = check('n');
    if (!is_digit(peek()))
      return -1;
    long value = 0;
    while (is_digit(peek())) {
      value = value * 10 + (next() - '0');
      // With a long wider than int, the test after each digit stops at the first digit that passes
      // INT_MAX, long before the multiplication could overflow. The digits after it stay unread.
      if (value > INT_MAX)
        return -1;
    }
    return negative ? static_cast<int>(-value) : static_cast<int>(value);
  }
  // <number> ::= [n] <non-negative decimal integer>, whose value is not needed.
  bool skip_number() {
    // The sign is accepted here, so "n16" succeeds where number would return -16 and look like a
    // failure to its callers. call_offset depends on this.
    check('n');
    if (!is_digit(peek()))
      return false;
    long value = 0;
    while (is_digit(peek())) {
      value = value * 10 + (next() - '0');
      if (value > INT_MAX)
        return false;
    }
    return true;
  }
  // [<number>] _  as in <closure-type-name> and <unnamed-type-name>: "_" is 0, N "_" N + 1.
  int compact_number() {
    // Shared by closures, unnamed types, template parameters and default arguments: "_" is 0, "0_"
    // is 1 and "5_" is 6.
    if (check('_'))
      return 0;
    // Refused before number runs, because "n0" would come back as 0 and pass the test for negative
    // values.
    if (peek() == 'n')
      return -1;
    int n = number();
    // INT_MAX is excluded so that adding 1 below cannot overflow.
    if (n < 0 || n == INT_MAX || !check('_'))
      return -1;
    return n + 1;
  }
  // <number> ::= [n] <non-negative decimal integer>, as a component.
  comp *number_component() {
    int n = number();
    if (n < 0)
      return nullptr;
    return make_number(component_kind::number, n);
  }

  // <source-name> ::= <positive length number> <identifier>
  comp *source_name() {
    // The length is checked against what is left before the text is used, so a length that is too
    // large fails instead of reading past the end.
    int length = number();
    if (length <= 0 || length > remaining())
      return nullptr;
    const char *text = di->pos;
    advance(length);
    comp *c;
    // The test for length 10 comes first because the comparison reads text[0] to text[9]. For
    // example "12_GLOBAL__N_1" has "_" at index 8 and "N" at index 9 and becomes "(anonymous
    // namespace)".
    if (length >= 10 && memcmp(text, "_GLOBAL_", 8) == 0 &&
        (text[8] == '.' || text[8] == '_' || text[8] == '$') && text[9] == 'N')
      c = make_name("(anonymous namespace)", 21);
    else
      c = make_name(text, length);
    // Remembered for ctor_dtor_name, since C1 and D1 carry no name of their own: in "N3FooC1E" the
    // constructor is built on the "Foo" read here.
    di->last_name = c;
    return c;
  }

  // <abi-tags> ::= <abi-tag> [<abi-tags>];  <abi-tag> ::= B <source-name>
  comp *abi_tags(comp *c) {
    // A tag never becomes the name that a constructor or destructor repeats.
    comp *hold = di->last_name;
    // Several tags nest to the left, so "B1aB1b" gives tagged_name(tagged_name(c, a), b). A bad
    // tag makes c null, which ends the loop and is returned.
    while (c != nullptr && peek() == 'B') {
      advance(1);
      c = make2(component_kind::tagged_name, c, source_name());
    }
    di->last_name = hold;
    return c;
  }

  // The two-letter code of an <operator-name>, looked up in the operator table.
  const demangle_operator *find_operator(char c1, char c2) {
    // Bisection over the half-open range from low to high. A code that is not in the table, also
    // one cut short by the end of the input, leaves the range empty and gives null.
    int low = 0, high = demangle_operator_count;
    while (low < high) {
      int mid = low + (high - low) / 2;
      const demangle_operator *op = &demangle_operators[mid];
      if (op->code[0] == c1 && op->code[1] == c2)
        return op;
      if (c1 < op->code[0] || (c1 == op->code[0] && c2 < op->code[1]))
        high = mid;
      else
        low = mid + 1;
    }
    return nullptr;
  }

  // <operator-name> ::= <two-letter code> | cv <type> | v <digit> <source-name>
  comp *operator_name() {
    char c1 = next();
    char c2 = next();
    // The digit is the number of operands, which expression reads back from the number field: in
    // "v13foo" the operator is foo with one operand.
    if (c1 == 'v' && is_digit(c2)) {
      comp *name = source_name();
      comp *c = make2(component_kind::extended_operator, name, nullptr);
      if (c != nullptr)
        c->number = c2 - '0';
      return c;
    }
    if (c1 == 'c' && c2 == 'v') {
      // "cv" is a conversion operator in a name but a cast in an expression. The flag stays set
      // while the type is read, because parse_type treats template arguments after a T_
      // differently in a conversion operator, and the old value is put back for the enclosing
      // name.
      bool was_conversion = di->is_conversion;
      di->is_conversion = !di->is_expression;
      comp *type = parse_type();
      comp *c = make2(di->is_conversion ? component_kind::conversion : component_kind::cast,
                      type, nullptr);
      di->is_conversion = was_conversion;
      return c;
    }
    const demangle_operator *op = find_operator(c1, c2);
    if (op == nullptr)
      return nullptr;
    comp *c = make(component_kind::operator_name);
    if (c != nullptr)
      c->op = op;
    return c;
  }

  // <ctor-dtor-name> ::= C [I] <digit 1-5> [<type>] | D <digit 0, 1, 2, 4 or 5>
  comp *ctor_dtor_name() {
    // Taken before anything else is read, because the type after "CI" can itself set last_name. A
    // constructor with no name in front of it fails.
    comp *last = di->last_name;
    if (last == nullptr)
      return nullptr;
    if (check('C')) {
      bool inheriting = check('I');
      char c = next();
      // The digit is checked and then dropped, so C1 and C2 of one class give equal trees.
      if (c < '1' || c > '5')
        return nullptr;
      comp *ctor = make2(component_kind::ctor, last, nullptr);
      // The type is read to get past it, and any substitution candidates in it are still counted;
      // its component is not attached to the constructor.
      if (inheriting && parse_type() == nullptr)
        return nullptr;
      return ctor;
    }
    if (check('D')) {
      char c = next();
      if (c != '0' && c != '1' && c != '2' && c != '4' && c != '5')
        return nullptr;
      return make2(component_kind::dtor, last, nullptr);
    }
    return nullptr;
  }

  // <discriminator> ::= _ <digit> | __ <number> _  (the closing "_" only above 9).
  bool discriminator() {
    // Having no discriminator counts as success. The number is read and not stored, so two local
    // entities that differ only here print alike.
    if (!check('_'))
      return true;
    bool two = check('_');
    int n = number();
    if (n < 0)
      return false;
    // "_5" and "__5" need no closing underscore, while "__12" must be followed by one.
    if (two && n >= 10 && !check('_'))
      return false;
    return true;
  }

  // Whether a <template-param-decl> (Ty, Tn, Tt or Tp) comes next.
  bool at_template_param_decl() {
    // The second letter tells a declaration such as "Ty" from a use such as "T_" or "T0_", which
    // belongs to template_param.
    if (peek() != 'T')
      return false;
    char c = peek_next();
    return c == 'y' || c == 'n' || c == 't' || c == 'p';
  }
  // <template-param-decl>*, as an argument list at *LIST; false on a bad one.
  bool template_param_decls(comp **list) {
    // The tail is the address of the pointer where the next cell goes: first the caller's list,
    // then the right child of the last cell. Items are so added in order without walking the list,
    // and the other list builders work the same way. With no declaration the list keeps the
    // caller's null and the result is true.
    comp **tail = list;
    while (at_template_param_decl()) {
      comp *d = template_param_decl();
      *tail = make2(component_kind::arglist, d, nullptr);
      // The item is tested apart from its cell, because make2 accepts an arglist without a left
      // child.
      if (d == nullptr || *tail == nullptr)
        return false;
      tail = &(*tail)->right;
    }
    return true;
  }

  // <template-param-decl> ::= Ty | Tn <type> | Tt <template-param-decl>* E | Tp <template-param-decl>
  comp *template_param_decl() {
    advance(1);
    switch (next()) {
    case 'y':
      return make(component_kind::template_type_parm);
    case 'n':
      return make2(component_kind::template_non_type_parm, parse_type(), nullptr);
    case 't': {
      // The inner declarations have a list of their own, closed by "E". An empty list stays null,
      // which make2 allows for this kind.
      comp *list = nullptr;
      if (!template_param_decls(&list) || !check('E'))
        return nullptr;
      return make2(component_kind::template_template_parm, list, nullptr);
    }
    case 'p':
      return make2(component_kind::template_pack_parm, template_param_decl(), nullptr);
    default:
      return nullptr;
    }
  }

  // <closure-type-name> ::= Ul <template-param-decl>* <lambda-sig> E [<number>] _
  comp *lambda() {
    advance(2);  // "Ul"
    comp *head = nullptr;
    if (!template_param_decls(&head))
      return nullptr;
    // A closure without parameters still spells "v", so "UlvE_" is complete, while "UlE_" fails
    // because parameter_list wants at least one type.
    comp *params = parameter_list();
    if (params == nullptr || !check('E'))
      return nullptr;
    int n = compact_number();
    if (n < 0)
      return nullptr;
    // The empty list, a cell with no children, becomes a null left child, so a closure without
    // parameters has no parameter list at all.
    comp *c = make2(component_kind::lambda, params->left == nullptr && params->right == nullptr
                                                ? nullptr : params, nullptr);
    if (c == nullptr)
      return nullptr;
    // The right child is set only when the closure declares template parameters explicitly.
    if (head != nullptr)
      c->right = make2(component_kind::template_head, head, nullptr);
    c->number = n;
    return c;
  }

  // <unqualified-name> ::= [<module-name>] [F] (<source-name> | <operator-name> | <ctor-dtor-name> | DC <source-name>+ E | L <source-name> [<discriminator>] | <unnamed-type-name>) [<abi-tags>]
  comp *unqualified_name(comp *scope, comp *module) {
    // Each part has the earlier parts as its left child, so "W3fooW3bar" gives
    // module_name(module_name(null, foo), bar). Each step is a substitution candidate, and a later
    // reference can name the module with or without its last part.
    while (peek() == 'W') {
      advance(1);
      component_kind kind = check('P') ? component_kind::module_partition
                                       : component_kind::module_name;
      comp *name = source_name();
      if (name == nullptr)
        return nullptr;
      module = make2(kind, module, name);
      if (!add_substitution(module))
        return nullptr;
    }
    // Only noted here, because the friend wrapper has to go around the finished name with its
    // module and tags.
    bool is_friend = check('F');
    char c = peek();
    comp *ret = nullptr;
    if (is_digit(c)) {
      ret = source_name();
    } else if (is_lower(c)) {
      ret = operator_name();
      // The suffix of a literal operator follows the code as a name: "li3_km" becomes
      // literal_operator(_km), and the component made for "li" is left out of the tree.
      if (ret != nullptr && ret->kind == component_kind::operator_name &&
          ret->op->code[0] == 'l' && ret->op->code[1] == 'i')
        ret = make2(component_kind::literal_operator, source_name(), nullptr);
    } else if (c == 'D' && peek_next() == 'C') {
      advance(2);
      comp *list = nullptr;
      comp **tail = &list;
      // A loop with the test at the end, so a structured binding without any name fails: "DC1a1bE"
      // gives the list a, b and "DCE" is refused.
      do {
        comp *n = source_name();
        *tail = make2(component_kind::arglist, n, nullptr);
        if (n == nullptr || *tail == nullptr)
          return nullptr;
        tail = &(*tail)->right;
      } while (peek() != 'E');
      advance(1);
      ret = make2(component_kind::structured_binding, list, nullptr);
    } else if (c == 'C' || c == 'D') {
      // Reached with "D" only when "C" does not follow, since "DC" is taken by the branch above.
      ret = ctor_dtor_name();
    } else if (c == 'L') {
      advance(1);
      ret = source_name();
      // Internal linkage leaves no trace in the tree: the "L" and the discriminator are read and
      // dropped.
      if (ret == nullptr || !discriminator())
        return nullptr;
    } else if (c == 'U') {
      char kind = peek_next();
      if (kind == 'l') {
        ret = lambda();
      } else if (kind == 't') {
        advance(2);
        int n = compact_number();
        if (n < 0)
          return nullptr;
        ret = make_number(component_kind::unnamed_type, n);
      } else if (kind == 'e') {
        advance(2);
        // The type is read in a statement of its own. As two arguments of make2 the type and the
        // name could be parsed in either order, because C++ does not fix the order in which
        // arguments are evaluated.
        comp *type = parse_type();
        ret = make2(component_kind::unnamed_enum, type, source_name());
      } else {
        return nullptr;
      }
    } else {
      return nullptr;
    }
    if (ret == nullptr)
      return nullptr;
    // The wrappers go on from the inside out: module, tags, friend, and the scope last.
    // is_ctor_dtor_or_conversion steps through these same layers, so a new one has to be added
    // there too.
    if (module != nullptr)
      ret = make2(component_kind::module_entity, ret, module);
    ret = abi_tags(ret);
    if (ret != nullptr && is_friend)
      ret = make2(component_kind::friend_name, ret, nullptr);
    if (ret != nullptr && scope != nullptr)
      ret = make2(component_kind::qual_name, scope, ret);
    return ret;
  }

  // <substitution> ::= S_ | S <seq-id> _ | St | Sa | Sb | Ss | Si | So | Sd
  comp *substitution() {
    if (!check('S'))
      return nullptr;
    char c = next();
    if (c == '_' || is_digit(c) || is_upper(c)) {
      // The sequence id is in base 36 with digits before upper-case letters, and the form without
      // an id is entry 0. So "S_" is entry 0, "S0_" is 1, "SA_" is 11 and "S10_" is 1 * 36 + 0 + 1
      // = 37.
      unsigned long id = 0;
      if (c != '_') {
        for (;;) {
          unsigned digit;
          if (is_digit(c))
            digit = c - '0';
          else if (is_upper(c))
            digit = c - 'A' + 10;
          else
            return nullptr;
          id = id * 36 + digit;
          if (id > INT_MAX)
            return nullptr;
          // At the end of the input this gives '\0', which is no digit or letter, so the next
          // round returns null.
          c = next();
          if (c == '_')
            break;
        }
        ++id;
      }
      // An id can refer only to a candidate already added; one that is still to come fails here.
      if (id >= static_cast<unsigned long>(di->substitutions_used))
        return nullptr;
      // The stored component itself is returned, not a copy, so the result of a parse can have one
      // component under several parents.
      return di->substitutions[id];
    }
    for (const standard_substitution &s : standard_substitutions) {
      if (s.code != c)
        continue;
      // Lets a constructor follow an abbreviation: after "Sa" a "C1" repeats "allocator", although
      // no source name was read.
      if (s.ctor_name != nullptr)
        di->last_name = make_name(s.ctor_name, static_cast<int>(strlen(s.ctor_name)));
      comp *ret = make_name(s.text, static_cast<int>(strlen(s.text)));
      // With a tag the abbreviation turns into a new type, which has to be counted as a candidate.
      // The plain abbreviation is not one.
      if (ret != nullptr && peek() == 'B') {
        ret = abi_tags(ret);
        if (!add_substitution(ret))
          return nullptr;
      }
      return ret;
    }
    return nullptr;
  }

  // <template-param> ::= T_ | T <number> _
  comp *template_param() {
    // "T_" is parameter 0 and "T0_" parameter 1. Whether it becomes a candidate is left to the
    // caller.
    if (!check('T'))
      return nullptr;
    int n = compact_number();
    if (n < 0)
      return nullptr;
    return make_number(component_kind::template_param, n);
  }

  // <template-args> ::= I <template-arg>* E  (also J ... E, an argument pack)
  comp *template_args() {
    // The arguments never become the name a later constructor repeats.
    comp *hold = di->last_name;
    if (peek() != 'I' && peek() != 'J')
      return nullptr;
    advance(1);
    // An empty list is a cell without children, so null can go on meaning failure.
    if (check('E'))
      return make2(component_kind::template_arglist, nullptr, nullptr);
    comp *list = nullptr;
    comp **tail = &list;
    // A list that is cut short ends too: at the end of the input template_arg returns null and the
    // function fails.
    while (peek() != 'E') {
      comp *a = template_arg();
      *tail = make2(component_kind::template_arglist, a, nullptr);
      if (a == nullptr || *tail == nullptr)
        return nullptr;
      tail = &(*tail)->right;
    }
    advance(1);
    // Only the successful path puts the name back. A failed one is given up, and the trial in
    // parse_type that can go on after a failure restores last_name itself.
    di->last_name = hold;
    return list;
  }

  // <template-arg> ::= <type> | X <expression> E | <expr-primary> | J <template-arg>* E
  comp *template_arg() {
    switch (peek()) {
    case 'X': {
      advance(1);
      // While the flag is set, operator_name reads "cv" as a cast. It is put back before the
      // result is tested, so a failure does not leave it set.
      bool was = di->is_expression;
      di->is_expression = true;
      comp *e = expression();
      di->is_expression = was;
      if (e == nullptr || !check('E'))
        return nullptr;
      return e;
    }
    case 'L':
      return expr_primary();
    // A pack is itself a list, so it sits as one nested template_arglist in the outer list.
    case 'I':
    case 'J':
      return template_args();
    default:
      return parse_type();
    }
  }

  // <prefix> ::= <prefix> <unqualified-name> | <template-prefix> <template-args> | <template-param> | <decltype> | <substitution>
  // The last component (before "E") is not a candidate.
  comp *prefix(bool substable) {
    comp *ret = nullptr;
    for (;;) {
      char c = peek();
      // The name has to be closed by "E", so running out of input is a failure even after a good
      // component.
      if (c == '\0')
        return nullptr;
      // A decltype can only start a prefix. Other codes with "D", such as the destructor "D1" or a
      // structured binding, fall through to unqualified_name.
      if (c == 'D' && (peek_next() == 'T' || peek_next() == 't')) {
        if (ret != nullptr)
          return nullptr;
        ret = decltype_type();
      } else if (c == 'I') {
        // Template arguments apply to everything read so far: in "N1a1bIiEE" they wrap
        // qual_name(a, b).
        if (ret == nullptr)
          return nullptr;
        ret = make2(component_kind::templ, ret, template_args());
      } else if (c == 'T') {
        if (ret != nullptr)
          return nullptr;
        ret = template_param();
      } else if (c == 'M') {
        // The closure context of a lambda in a member initializer: already a candidate.
        if (ret == nullptr)
          return nullptr;
        advance(1);
        continue;
      } else {
        comp *module = nullptr;
        if (c == 'S') {
          module = substitution();
          if (module == nullptr)
            return nullptr;
          // A substitution for a module is not a scope. It is passed on as the module of the name
          // that follows, while other substitutions start the prefix and are refused later in it.
          if (module->kind != component_kind::module_name &&
              module->kind != component_kind::module_partition) {
            if (ret != nullptr)
              return nullptr;
            ret = module;
            if (peek() == 'E')
              break;
            // Skips add_substitution below: what came from a substitution is a candidate already
            // or a standard abbreviation, which is none.
            continue;
          }
        }
        ret = unqualified_name(ret, module);
      }
      if (ret == nullptr)
        return nullptr;
      // The full name is not added here, because a function's name is no candidate. In
      // "N3foo3barE" only foo is added; when the name stands for a type, parse_type adds foo::bar.
      if (peek() == 'E')
        break;
      if (substable && !add_substitution(ret))
        return nullptr;
    }
    return ret;
  }

  // Whether <CV-qualifiers> ::= [r] [V] [K], or Dx, Do, DO or Dw, comes next.
  bool next_is_qualifier() {
    char c = peek();
    if (find_cv_qualifier(c) != nullptr)
      return true;
    if (c == 'D') {
      // "D" starts types as well, such as "Dp" or "Dn", so the second letter has to decide.
      char d = peek_next();
      return d == 'x' || d == 'o' || d == 'O' || d == 'w';
    }
    return false;
  }

  // <CV-qualifiers> ::= [r] [V] [K], with Dx (transaction_safe) and <exception-spec> ::= Do | DO <expression> E | Dw <type>+ E
  comp **cv_qualifiers(comp **pret, bool member_function) {
    // Builds a chain with the first qualifier outermost and returns the address of the slot at its
    // inner end, where the caller stores what is qualified. "VKi" gives volatile, then const, then
    // the slot for int. Without qualifiers the slot is the one passed in, and null means failure.
    comp **start = pret;
    while (next_is_qualifier()) {
      char c = next();
      component_kind kind;
      comp *right = nullptr;
      if (const cv_qualifier *q = find_cv_qualifier(c)) {
        // The same letter qualifies a type in one place and the object of a member function in the
        // other; nested_name asks for the second form.
        kind = member_function ? q->of_object : q->of_type;
      } else {
        c = next();
        if (c == 'x') {
          kind = component_kind::transaction_safe;
        } else if (c == 'o' || c == 'O') {
          // The right child tells the forms apart: it is null for a plain "Do" and holds the
          // condition for "DO".
          kind = component_kind::noexcept_spec;
          if (c == 'O') {
            right = expression();
            if (right == nullptr || !check('E'))
              return nullptr;
          }
        } else if (c == 'w') {
          kind = component_kind::throw_spec;
          right = parameter_list();
          if (right == nullptr || !check('E'))
            return nullptr;
        } else {
          return nullptr;
        }
      }
      comp *q = make(kind);
      if (q == nullptr)
        return nullptr;
      q->right = right;
      *pret = q;
      pret = &q->left;
    }
    // Whether a function type follows is known only after the last qualifier, so the chain is
    // built with the type kinds and changed afterwards. In "KFvvE" the const becomes const_this.
    // Exception specifications match no table row and stay as they are.
    if (!member_function && peek() == 'F') {
      // Qualifiers in front of a function type apply to its object.
      for (comp **p = start; p != pret; p = &(*p)->left)
        for (const cv_qualifier &q : cv_qualifier_table)
          if ((*p)->kind == q.of_type)
            (*p)->kind = q.of_object;
    }
    return pret;
  }

  // <ref-qualifier> ::= R | O
  comp *ref_qualifier(comp *sub) {
    // Without a qualifier the argument comes back unchanged. nested_name passes null, so there a
    // null result stands for no qualifier.
    char c = peek();
    if (c == 'R' || c == 'O') {
      advance(1);
      comp *q = make(c == 'R' ? component_kind::reference_this
                              : component_kind::rvalue_reference_this);
      if (q == nullptr)
        return nullptr;
      q->left = sub;
      return q;
    }
    return sub;
  }

  // <nested-name> ::= N [<CV-qualifiers>] [<ref-qualifier>] <prefix> <unqualified-name> E | N [<CV-qualifiers>] [<ref-qualifier>] <template-prefix> <template-args> E
  comp *nested_name() {
    if (!check('N'))
      return nullptr;
    bool explicit_object = false;
    comp *ret = nullptr;
    comp **pret;
    // An explicit object parameter takes the place of the qualifiers, so neither cv- nor
    // ref-qualifiers are looked for after "H".
    if (check('H')) {
      explicit_object = true;
      pret = &ret;
    } else {
      pret = cv_qualifiers(&ret, true);
      if (pret == nullptr)
        return nullptr;
    }
    // Read here, where it stands in the input, but attached only after the prefix, because it has
    // to end up outside the cv-qualifiers.
    comp *rqual = explicit_object ? nullptr : ref_qualifier(nullptr);
    *pret = prefix(true);
    if (*pret == nullptr)
      return nullptr;
    if (explicit_object)
      *pret = make2(component_kind::xobj_member, *pret, nullptr);
    // For "NKR3foo3barE" the chain is reference_this, then const_this, then foo::bar.
    // has_return_type passes through these layers to reach the name.
    if (rqual != nullptr) {
      rqual->left = ret;
      ret = rqual;
    }
    if (ret == nullptr || !check('E'))
      return nullptr;
    return ret;
  }

  // <local-name> ::= Z <encoding> E <name> [<discriminator>] | Z <encoding> E s [<discriminator>] | Z <encoding> E d [<number>] _ <name>
  comp *local_name() {
    if (!check('Z'))
      return nullptr;
    // The enclosing function is read as a nested encoding, so it keeps its parameters and ends at
    // "E" without consuming it.
    comp *function = encoding(false);
    if (function == nullptr || !check('E'))
      return nullptr;
    if (check('s')) {
      if (!discriminator())
        return nullptr;
      return make2(component_kind::local_name, function, make_name("string literal", 14));
    }
    // Minus 1 stands for no default argument, because 0 is a real value: "d_" gives 0 and "d0_"
    // gives 1.
    int default_arg = -1;
    if (check('d')) {
      default_arg = compact_number();
      if (default_arg < 0)
        return nullptr;
    }
    comp *name = parse_name();
    if (name == nullptr)
      return nullptr;
    // Closures and unnamed types carry their own number, so no discriminator is looked for after
    // them.
    if (name->kind != component_kind::lambda && name->kind != component_kind::unnamed_type &&
        !discriminator())
      return nullptr;
    if (default_arg >= 0) {
      name = make2(component_kind::default_arg, name, nullptr);
      if (name == nullptr)
        return nullptr;
      name->number = default_arg;
    }
    return make2(component_kind::local_name, function, name);
  }

  // <name> ::= <nested-name> | <unscoped-name> | <unscoped-template-name> <template-args> | <local-name>
  comp *parse_name() {
    char c = peek();
    if (c == 'N')
      return nested_name();
    if (c == 'Z')
      return local_name();
    comp *ret;
    bool substituted = false;
    // "St" is kept out of substitution because here it is only the scope of the name that follows:
    // "St6vector" is qual_name(std, vector). The other abbreviations are full names.
    if (c == 'S' && peek_next() != 't') {
      ret = substitution();
      substituted = true;
      if (ret != nullptr && (ret->kind == component_kind::module_name ||
                             ret->kind == component_kind::module_partition)) {
        // The name built on a module substitution is new, so it counts as not substituted and
        // becomes a candidate if arguments follow.
        ret = unqualified_name(nullptr, ret);
        substituted = false;
      }
    } else {
      comp *scope = nullptr;
      if (c == 'S') {
        advance(2);
        scope = make_name("std", 3);
        if (scope == nullptr)
          return nullptr;
      }
      ret = unqualified_name(scope, nullptr);
    }
    if (ret == nullptr)
      return nullptr;
    if (peek() == 'I') {
      // The template name on its own is a candidate, and it has to be added before its arguments
      // add theirs. In "3fooI3barE" foo is S_ and bar is S0_. A name that came from a substitution
      // is numbered already.
      if (!substituted && !add_substitution(ret))
        return nullptr;
      // The name with its arguments is not added here. parse_type does that when it is a type, and
      // a function template must not be counted.
      ret = make2(component_kind::templ, ret, template_args());
    }
    return ret;
  }

  // <decltype> ::= Dt <expression> E | DT <expression> E
  comp *decltype_type() {
    advance(2);  // "DT" or "Dt"
    // Makes "cv" a cast inside the operand; the old value is put back before the result is tested.
    bool was = di->is_expression;
    di->is_expression = true;
    comp *e = expression();
    di->is_expression = was;
    if (e == nullptr || !check('E'))
      return nullptr;
    return make2(component_kind::decltype_expr, e, nullptr);
  }

  // <signature type>+ of a <bare-function-type>, up to "E" (or a ref-qualifier
  // before "E"); a lone void is the empty list (an arglist without items).
  comp *parameter_list() {
    comp *list = nullptr;
    comp **tail = &list;
    for (;;) {
      char c = peek();
      // A "." starts a clone suffix and "Q" a constraint, so both end the list like the end of the
      // input.
      if (c == '\0' || c == 'E' || c == '.' || c == 'Q')
        break;
      // "R" and "O" also start reference types. Directly before "E" no type can follow, so there
      // they are the ref-qualifier, which is left for function_type.
      if ((c == 'R' || c == 'O') && peek_next() == 'E')
        break;
      comp *type = parse_type();
      *tail = make2(component_kind::arglist, type, nullptr);
      if (type == nullptr || *tail == nullptr)
        return nullptr;
      tail = &(*tail)->right;
    }
    // At least one type is needed, because an empty parameter list is spelled "v".
    if (list == nullptr)
      return nullptr;
    // The first cell is changed in place into one without children. "v" alone counts as empty,
    // while "vi" keeps both entries; bare_function_type and lambda test for the childless cell.
    if (list->right == nullptr && list->left->kind == component_kind::builtin_type &&
        list->left->builtin->style == literal_style::void_type)
      list->left = nullptr;
    return list;
  }

  // <bare-function-type> ::= [<return type>] <signature type>+
  comp *bare_function_type(bool has_return_type) {
    comp *ret = nullptr;
    // The return type cannot be told from the first parameter by looking at it. encoding works it
    // out from the name, and function_type knows that it is there.
    if (has_return_type) {
      ret = parse_type();
      if (ret == nullptr)
        return nullptr;
    }
    comp *params = parameter_list();
    if (params == nullptr)
      return nullptr;
    // An empty list becomes a null right child, so the function_type carries no parameter list;
    // make2 accepts that for this kind.
    if (params->left == nullptr && params->right == nullptr)
      params = nullptr;
    return make2(component_kind::function_type, ret, params);
  }

  // <function-type> ::= F [Y] <bare-function-type> [<ref-qualifier>] E
  comp *function_type() {
    // Limits how deep function types can nest, and with it the recursion, unless the option
    // switches the limit off.
    if ((di->options & demangle_option_no_recurse_limit) == 0 &&
        di->function_nesting > demangle_max_function_nesting)
      return nullptr;
    if (!check('F'))
      return nullptr;
    ++di->function_nesting;
    // The mark for C linkage is skipped and leaves no trace in the tree.
    check('Y');
    comp *ret = bare_function_type(true);
    // A ref-qualifier is wrapped around the function type, so the result can be reference_this
    // instead of function_type. parse_type rearranges this when cv-qualifiers are present.
    ret = ret == nullptr ? nullptr : ref_qualifier(ret);
    --di->function_nesting;
    if (ret == nullptr || !check('E'))
      return nullptr;
    return ret;
  }

  // <array-type> ::= A <positive dimension number> _ <type> | A [<dimension expression>] _ <type>
  comp *array_type() {
    advance(1);  // 'A'
    comp *dim = nullptr;
    // "A_i" is an array of unknown bound. Its dimension stays null, which make2 allows for an
    // array_type.
    if (peek() == '_') {
      dim = nullptr;
    } else if (is_digit(peek())) {
      // The digits are kept as text and not converted, so a dimension of any length prints as it
      // was written. "A10_i" has the dimension "10".
      const char *s = di->pos;
      while (is_digit(peek()))
        advance(1);
      dim = make_name(s, static_cast<int>(di->pos - s));
      if (dim == nullptr)
        return nullptr;
    } else {
      dim = expression();
      if (dim == nullptr)
        return nullptr;
    }
    if (!check('_'))
      return nullptr;
    comp *element = parse_type();
    if (element == nullptr)
      return nullptr;
    return make2(component_kind::array_type, dim, element);
  }

  // <vector-type> ::= Dv <number> _ <type> | Dv _ <expression> _ <type>
  comp *vector_type() {
    advance(2);  // "Dv"
    comp *dim;
    // "Dv4_f" gives the dimension as a number, while a "_" straight after "Dv" announces an
    // expression. Unlike an array, a vector must have a dimension.
    if (check('_')) {
      dim = expression();
    } else {
      dim = number_component();
    }
    if (dim == nullptr || !check('_'))
      return nullptr;
    return make2(component_kind::vector_type, dim, parse_type());
  }

  // <type> ::= <builtin-type> | <qualified-type> | <function-type> | <class-enum-type> | <array-type> | <pointer-to-member-type> | <template-param> [<template-args>] | <decltype> | <modifier letter> <type> | <substitution> [<template-args>]
  comp *parse_type() {
    if (next_is_qualifier()) {
      // All the qualifiers in front of a type together make one candidate. In "VKi" only the whole
      // volatile const int is added, not the const int inside it.
      comp *ret = nullptr;
      comp **pret = cv_qualifiers(&ret, false);
      if (pret == nullptr)
        return nullptr;
      // The unqualified function type is not a candidate of its own.
      *pret = peek() == 'F' ? function_type() : parse_type();
      if (*pret == nullptr)
        return nullptr;
      // At least one qualifier was read, so pret points into the innermost one. For "KFvvRE" the
      // chain const_this, reference_this, function is turned into reference_this, const_this,
      // function.
      if ((*pret)->kind == component_kind::reference_this ||
          (*pret)->kind == component_kind::rvalue_reference_this) {
        // Keep the ref-qualifier outside the cv-qualifiers so they print in order.
        comp *fn = (*pret)->left;
        (*pret)->left = ret;
        ret = *pret;
        *pret = fn;
      }
      if (!add_substitution(ret))
        return nullptr;
      return ret;
    }
    comp *ret = nullptr;
    // Whether the type becomes a candidate in the single add_substitution call at the end.
    // Branches that add an inner part first do it themselves, before reading what follows it.
    bool can_subst = true;
    char c = peek();
    switch (c) {
    // The labels leave out the letters whose rows in letter_builtins have no name, so the lookup
    // cannot reach an empty row.
    case 'a': case 'b': case 'c': case 'd': case 'e': case 'f': case 'g': case 'h':
    case 'i': case 'j': case 'l': case 'm': case 'n': case 'o': case 's': case 't':
    case 'v': case 'w': case 'x': case 'y': case 'z':
      advance(1);
      ret = make_builtin(&letter_builtins[c - 'a']);
      // Builtin types have one or two letters already and are not numbered as candidates.
      can_subst = false;
      break;
    case 'u':
      advance(1);
      ret = source_name();
      if (ret != nullptr) {
        // source_name makes an ordinary name, which is turned into a vendor type in place. Unlike
        // the other builtin types it is a candidate.
        ret->kind = component_kind::vendor_type;
        if (peek() == 'I')
          ret = make2(component_kind::templ, ret, template_args());
      }
      break;
    case 'F':
      ret = function_type();
      break;
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7':
    case '8': case '9': case 'N': case 'Z':
      ret = parse_name();
      break;
    case 'A':
      ret = array_type();
      break;
    case 'M': {
      advance(1);
      // The class comes first and the member's type second. The second is read only if the first
      // succeeded, and make2 fails if either is missing.
      comp *cls = parse_type();
      comp *member = cls == nullptr ? nullptr : parse_type();
      ret = make2(component_kind::ptrmem_type, cls, member);
      break;
    }
    case 'T':
      ret = template_param();
      if (ret != nullptr && peek() == 'I') {
        if (!di->is_conversion) {
          // The bare parameter is a candidate of its own, numbered before the ones inside the
          // arguments. The type with its arguments is added at the end.
          if (!add_substitution(ret))
            return nullptr;
          ret = make2(component_kind::templ, ret, template_args());
        } else {
          // In a conversion operator's type the arguments belong to the
          // operator unless a second argument list follows.
          const char *hold_pos = di->pos;
          int hold_used = di->components_used;
          comp *hold_last = di->last_name;
          int hold_subs = di->substitutions_used;
          comp *args = template_args();
          if (args != nullptr && peek() == 'I') {
            if (!add_substitution(ret))
              return nullptr;
            ret = make2(component_kind::templ, ret, args);
          } else {
            // Undoes the trial, including the substitutions it added, which would otherwise shift
            // the later numbers. The parameter was made before the count was saved, so it
            // survives, and parse_name reads the arguments again for the operator.
            di->pos = hold_pos;
            di->components_used = hold_used;
            di->last_name = hold_last;
            di->substitutions_used = hold_subs;
          }
        }
      }
      break;
    case 'S': {
      char d = peek_next();
      // A digit, an upper-case letter or "_" is a reference to an earlier candidate; a lower-case
      // letter is a standard abbreviation and goes through parse_name.
      if (is_digit(d) || d == '_' || is_upper(d)) {
        ret = substitution();
        // A reference alone is numbered already, but with arguments it makes a new type, which is
        // added below.
        if (ret != nullptr && peek() == 'I')
          ret = make2(component_kind::templ, ret, template_args());
        else
          can_subst = false;
      } else {
        ret = parse_name();
        // A complete standard type is no new candidate (with ABI tags it has
        // just become one); with arguments it is.
        const comp *inner = ret;
        // Looks beneath the tags for the plain abbreviation. "Sa" is found and not added, while
        // "SaIcE" is a templ and "St6vector" a qual_name, so both are added.
        while (inner != nullptr && inner->kind == component_kind::tagged_name)
          inner = inner->left;
        if (inner != nullptr && inner->kind == component_kind::name && is_standard_text(inner))
          can_subst = false;
      }
      break;
    }
    case 'O': case 'P': case 'R': case 'C': case 'G':
      advance(1);
      // The codes in the table differ, so one row matches and parse_type runs once.
      for (const type_modifier &m : type_modifier_table)
        if (m.code == c)
          ret = make2(m.kind, parse_type(), nullptr);
      break;
    case 'U': {
      advance(1);
      comp *qual = source_name();
      if (qual != nullptr && peek() == 'I')
        qual = make2(component_kind::templ, qual, template_args());
      // The qualifier stands before the type in the input but becomes the right child, with the
      // type on the left.
      comp *type = qual == nullptr ? nullptr : parse_type();
      ret = make2(component_kind::vendor_type_qual, type, qual);
      break;
    }
    case 'D':
      // Most "D" codes here are builtin types, so the default is turned round and the compound
      // forms switch it back on.
      can_subst = false;
      switch (peek_next()) {
      case 'T': case 't':
        ret = decltype_type();
        can_subst = true;
        break;
      case 'p':
        advance(2);
        ret = make2(component_kind::pack_expansion, parse_type(), nullptr);
        can_subst = true;
        break;
      case 'a': case 'c': case 'd': case 'e': case 'f': case 'h': case 'u': case 's':
      case 'i': case 'n':
        for (const d_builtin &b : d_builtin_table)
          if (b.code == peek_next())
            ret = make_builtin(b.type);
        // Only after the loop, because the loop compares with peek_next and would look at the
        // wrong character once the position has moved.
        advance(2);
        break;
      case 'F': {
        advance(2);
        int bits = number();
        if (bits <= 0)
          return nullptr;
        // The letter after the width picks the type: "DF16b" is the bfloat type, for which other
        // widths are refused, "DF64_" is a float_n of 64 and "DF32x" one of 32 marked with the
        // text "x".
        if (check('b')) {
          if (bits != 16)
            return nullptr;
          ret = make_builtin(&builtin_bfloat16);
        } else if (check('_')) {
          ret = make_number(component_kind::float_n, bits);
        } else if (check('x')) {
          ret = make_number(component_kind::float_n, bits);
          if (ret != nullptr)
            ret->text = "x";
        } else {
          return nullptr;
        }
        break;
      }
      case 'v':
        ret = vector_type();
        can_subst = true;
        break;
      default:
        return nullptr;
      }
      break;
    default:
      return nullptr;
    }
    // Runs after the parts of the type have added theirs. For "PKi" the const int is S_ and the
    // pointer S0_.
    if (ret != nullptr && can_subst && !add_substitution(ret))
      return nullptr;
    return ret;
  }

  // Compares addresses and not characters. An identifier in the input that spells the same text
  // points into the input, so it is not mistaken for an abbreviation.
  static bool is_standard_text(const comp *c) {
    for (const standard_substitution &s : standard_substitutions)
      if (c->text == s.text)
        return true;
    return false;
  }

  // <expression>* up to TERMINATOR, as in the arguments of a call or a braced list.
  comp *expression_list(char terminator) {
    // An empty list is a cell without children, so a call without arguments differs from a
    // failure. The terminator is consumed in both paths.
    if (check(terminator))
      return make2(component_kind::arglist, nullptr, nullptr);
    comp *list = nullptr;
    comp **tail = &list;
    for (;;) {
      comp *e = expression();
      *tail = make2(component_kind::arglist, e, nullptr);
      if (e == nullptr || *tail == nullptr)
        return nullptr;
      tail = &(*tail)->right;
      if (check(terminator))
        break;
    }
    return list;
  }

  // <expr-primary> ::= L <type> <value number> E | L <type> <value float> E | L <string type> E | L _Z <encoding> E
  comp *expr_primary() {
    if (!check('L'))
      return nullptr;
    comp *ret;
    if (peek() == '_' || peek() == 'Z') {
      if (!check('_') || !check('Z'))
        return nullptr;
      // The address of a function or object as an argument, as in "L_Z3foovE". The encoding stops
      // before the "E", which is checked at the end.
      ret = encoding(false);
    } else {
      comp *type = parse_type();
      if (type == nullptr)
        return nullptr;
      // "LDnE" has no value, so the type itself stands for the literal. With a value after it, the
      // general form below is used.
      if (type->kind == component_kind::builtin_type && type->builtin == &builtin_nullptr &&
          check('E'))
        return type;
      component_kind kind = component_kind::literal;
      // The sign goes into the kind and not into the text: "Lin5E" is a literal_neg of int with
      // the text "5".
      if (check('n'))
        kind = component_kind::literal_neg;
      const char *s = di->pos;
      // The value is kept as written up to "E" and not interpreted, so numbers of any size pass.
      // The test for '\0' ends the loop when the "E" is missing.
      while (peek() != 'E') {
        if (peek() == '\0')
          return nullptr;
        advance(1);
      }
      // A literal without a value fails with its empty name.
      ret = make2(kind, type, make_name(s, static_cast<int>(di->pos - s)));
    }
    if (ret == nullptr || !check('E'))
      return nullptr;
    return ret;
  }

  // <base-unresolved-name> ::= <simple-id> | on <operator-name> [<template-args>] | dn <destructor-name>
  comp *base_unresolved_name() {
    comp *ret;
    if (peek() == 'o' && peek_next() == 'n') {
      advance(2);
      ret = operator_name();
    } else if (peek() == 'd' && peek_next() == 'n') {
      advance(2);
      // A destructor name is either a plain name or a type, and a digit at the start decides.
      // Taking digits to parse_type would add a substitution candidate.
      comp *name = is_digit(peek()) ? source_name() : parse_type();
      ret = make2(component_kind::dtor, name, nullptr);
    } else {
      ret = source_name();
    }
    if (ret != nullptr && peek() == 'I')
      ret = make2(component_kind::templ, ret, template_args());
    return ret;
  }

  // <unresolved-qualifier-level>+ E, where <unresolved-qualifier-level> ::= <simple-id>;
  // the closing "E" is optional in the first, ambiguous reading.
  comp *qualifier_levels(comp *scope, bool need_end) {
    // Levels nest to the left: "1a1bE" gives qual_name(a, b), and a type passed as the scope
    // becomes the leftmost part. With no scope and no level the result is null.
    comp *ret = scope;
    while (is_digit(peek())) {
      comp *name = source_name();
      if (name != nullptr && peek() == 'I')
        name = make2(component_kind::templ, name, template_args());
      if (name == nullptr)
        return nullptr;
      ret = ret == nullptr ? name : make2(component_kind::qual_name, ret, name);
      if (ret == nullptr)
        return nullptr;
    }
    if (ret == nullptr)
      return nullptr;
    // The order matters: check comes first, so an "E" that is present is consumed in both modes
    // and need_end only decides whether its absence is an error.
    if (!check('E') && need_end)
      return nullptr;
    return ret;
  }

  // <unresolved-type> ::= <template-param> [<template-args>] | <decltype> | <substitution>
  comp *unresolved_type() {
    comp *t;
    if (peek() == 'T') {
      t = template_param();
      if (t != nullptr && peek() == 'I') {
        // The parameter is a candidate before its arguments are read, and the combined type
        // becomes another one at the end.
        if (!add_substitution(t))
          return nullptr;
        t = make2(component_kind::templ, t, template_args());
      }
    } else if (peek() == 'D') {
      t = decltype_type();
    } else if (peek() == 'S' && !is_lower(peek_next())) {
      t = substitution();
      if (t != nullptr && peek() == 'I')
        t = make2(component_kind::templ, t, template_args());
      return t;
    } else {
      // parse_type adds its own candidates, so the result is returned directly instead of being
      // added a second time below.
      return parse_type();
    }
    if (t != nullptr && !add_substitution(t))
      return nullptr;
    return t;
  }

  // <unresolved-name> ::= [gs] <base-unresolved-name> | sr <unresolved-type> <base-unresolved-name> | srN <unresolved-type> <unresolved-qualifier-level>+ E <base-unresolved-name> | [gs] sr <unresolved-qualifier-level>+ E <base-unresolved-name>
  comp *unresolved_name() {
    advance(2);  // "sr"
    // With "N" the scope is a type followed by one or more levels, and the "E" after them is
    // required.
    if (check('N')) {
      comp *type = unresolved_type();
      comp *scope = type == nullptr ? nullptr : qualifier_levels(type, true);
      if (scope == nullptr)
        return nullptr;
      return make2(component_kind::qual_name, scope, base_unresolved_name());
    }
    char c = peek();
    // demangle_parse does not set this state, so its caller has to choose it before each parse.
    // Zero selects the old-style type reading below, and the -1 stored here tells the caller that
    // a choice was made and the other reading is still open.
    if (di->unresolved_state != 0 && (is_digit(c) || is_lower(c) || c == 'C' || c == 'U' ||
                                      c == 'L')) {
      // Either qualifier levels and "E" or an old-style type: try the levels
      // first and, when the whole name fails, parse again the other way.
      di->unresolved_state = -1;
      comp *scope = qualifier_levels(nullptr, false);
      if (scope == nullptr)
        return nullptr;
      return make2(component_kind::qual_name, scope, base_unresolved_name());
    }
    comp *type = unresolved_type();
    if (type == nullptr)
      return nullptr;
    if (peek() == 'E') {
      advance(1);
    }
    return make2(component_kind::qual_name, type, base_unresolved_name());
  }

  // <expression> ::= <operator-name> <expression>{1,3} | cv <type> (<expression> | _ <expression>* E) | <template-param> | <function-param> | <unresolved-name> | <expr-primary> | the keyword forms (st, sz, at, az, nx, sZ, sP, sp, tw, tr, dt, pt, ds, nw, na, dl, da, tl, il, fl, fr, fL, fR, ...)
  comp *expression() {
    // The forms tested one by one here, such as sr, sp, fp, il and tl, have no row in the operator
    // table, so they must be recognised before operator_name is called.
    char c = peek();
    if (c == 'L')
      return expr_primary();
    if (c == 'T')
      return template_param();
    if (c == 's' && peek_next() == 'r')
      return unresolved_name();
    if (c == 's' && peek_next() == 'p') {
      advance(2);
      return make2(component_kind::pack_expansion, expression(), nullptr);
    }
    if (c == 'f' && peek_next() == 'p') {
      // Number 0 is kept for "this" (fpT), so the parameters start at 1: "fp_" gives 1 and "fp0_"
      // gives 2.
      advance(2);
      if (check('T'))
        return make_number(component_kind::function_param, 0);
      int n = compact_number();
      if (n < 0 || n == INT_MAX)
        return nullptr;
      return make_number(component_kind::function_param, n + 1);
    }
    if (is_digit(c) || (c == 'o' && peek_next() == 'n')) {
      if (c == 'o')
        advance(1);
      comp *name = unqualified_name(nullptr, nullptr);
      if (name != nullptr && peek() == 'I')
        return make2(component_kind::templ, name, template_args());
      return name;
    }
    if (c == 'd' && peek_next() == 'n') {
      return base_unresolved_name();
    }
    if ((c == 'i' || c == 't') && peek_next() == 'l') {
      advance(2);
      comp *type = nullptr;
      if (c == 't') {
        // Tested here because make2 accepts an initializer_list without a type, which is what "il"
        // produces. A bad type after "tl" would otherwise pass as a plain braced list.
        type = parse_type();
        if (type == nullptr)
          return nullptr;
      }
      return make2(component_kind::initializer_list, type, expression_list('E'));
    }
    if (c == 'u') {
      // A vendor expression: u <source-name> <template-arg>* E.
      advance(1);
      comp *name = source_name();
      if (name == nullptr)
        return nullptr;
      comp *args = nullptr;
      comp **tail = &args;
      while (!check('E')) {
        comp *a = template_arg();
        *tail = make2(component_kind::arglist, a, nullptr);
        if (a == nullptr || *tail == nullptr)
          return nullptr;
        tail = &(*tail)->right;
      }
      return make2(component_kind::vendor_expr, name, args);
    }
    comp *op = operator_name();
    if (op == nullptr)
      return nullptr;
    // Set only for operators from the table. It stays null for casts and vendor operators, so the
    // comparisons below test it first.
    const char *code = nullptr;
    int operands;
    if (op->kind == component_kind::operator_name) {
      code = op->op->code;
      // These two take a type as their operand. Their counterparts "sz" and "az" take an
      // expression and go the general way.
      if (strcmp(code, "st") == 0 || strcmp(code, "at") == 0)
        return make2(component_kind::unary, op, parse_type());
      operands = op->op->operands;
    } else if (op->kind == component_kind::extended_operator) {
      operands = op->number;
    } else if (op->kind == component_kind::cast) {
      operands = 1;
    } else {
      return nullptr;
    }
    switch (operands) {
    case 0:
      return make2(component_kind::nullary, op, nullptr);
    case 1: {
      bool suffix = false;
      if (code != nullptr && (code[0] == 'p' || code[0] == 'm') && code[1] == code[0])
        suffix = !check('_');  // pp_ and mm_ are the prefix forms
      comp *operand;
      // "cv" with "_" has a list of arguments closed by "E"; without it, exactly one expression
      // follows.
      if (op->kind == component_kind::cast && check('_'))
        operand = expression_list('E');
      else if (code != nullptr && strcmp(code, "sP") == 0)
        operand = template_args_until_end();
      else
        operand = expression();
      // A postfix form is marked by a binary_args with the same operand on both sides, so the tree
      // can tell "pp" from "pp_" although the operator component is the same.
      if (suffix)
        operand = make2(component_kind::binary_args, operand, operand);
      return make2(component_kind::unary, op, operand);
    }
    case 2: {
      // A vendor operator with the digit 2 ends here, since the operand forms below are chosen by
      // the code.
      if (code == nullptr)
        return nullptr;
      comp *left;
      // The first operand is not an expression for each operator: a named cast has a type, a fold
      // has the operator it folds over, and a designated initializer has the name of the field.
      if (is_named_cast(code))
        left = parse_type();
      else if (code[0] == 'f')
        left = operator_name();
      else if (strcmp(code, "di") == 0)
        left = unqualified_name(nullptr, nullptr);
      else
        left = expression();
      comp *right;
      if (strcmp(code, "cl") == 0) {
        right = expression_list('E');
      } else if (strcmp(code, "dt") == 0 || strcmp(code, "pt") == 0) {
        char p = peek();
        // After "." or "->" a "gs" or "sr" starts a qualified name, which is read as an
        // expression. Otherwise a member name follows: in "dtfp_3foo" the right side is foo.
        if ((p == 'g' && peek_next() == 's') || (p == 's' && peek_next() == 'r')) {
          right = expression();
        } else {
          right = unqualified_name(nullptr, nullptr);
          if (right != nullptr && peek() == 'I')
            right = make2(component_kind::templ, right, template_args());
        }
      } else {
        right = expression();
      }
      // The operands hang in a pair below the operator. Both calls of make2 refuse a missing
      // child, so a failure on either side fails the whole.
      return make2(component_kind::binary, op, make2(component_kind::binary_args, left, right));
    }
    case 3: {
      if (code == nullptr)
        return nullptr;
      comp *first, *second, *third;
      if (strcmp(code, "qu") == 0 || strcmp(code, "dX") == 0) {
        first = expression();
        second = expression();
        third = expression();
        // Tested here because the shared code below accepts a null third operand, which is legal
        // only for new.
        if (third == nullptr)
          return nullptr;
      } else if (code[0] == 'f') {
        first = operator_name();
        second = expression();
        third = expression();
        if (third == nullptr)
          return nullptr;
      } else if (code[0] == 'n') {
        if (code[1] != 'w' && code[1] != 'a')
          return nullptr;
        // The placement arguments end at "_" and may be empty. "nw_iE" gives an empty list, the
        // type int and a null initializer.
        first = expression_list('_');
        second = parse_type();
        if (check('E')) {
          third = nullptr;
        } else if (peek() == 'p' && peek_next() == 'i') {
          advance(2);
          third = expression_list('E');
        } else if (peek() == 'i' && peek_next() == 'l') {
          // Braces are read as an expression of their own, so "il" must not be consumed here,
          // unlike the "pi" of the parenthesised form.
          third = expression();
        } else {
          return nullptr;
        }
      } else {
        return nullptr;
      }
      // Made with make and not make2, which would refuse the missing initializer of a new. The
      // second operand is tested by hand for that reason, and the first by the make2 below.
      comp *arg2 = make(component_kind::trinary_arg2);
      if (arg2 == nullptr || second == nullptr)
        return nullptr;
      arg2->left = second;
      arg2->right = third;
      return make2(component_kind::trinary, op,
                   make2(component_kind::trinary_arg1, first, arg2));
    }
    default:
      return nullptr;
    }
  }

  // <template-arg>* E: the arguments of sizeof... over a captured pack (sP).
  comp *template_args_until_end() {
    // Like template_args, but without an opening letter, because the operator code stands directly
    // before the first argument. last_name is kept the same way.
    comp *hold = di->last_name;
    if (check('E'))
      return make2(component_kind::template_arglist, nullptr, nullptr);
    comp *list = nullptr;
    comp **tail = &list;
    while (!check('E')) {
      comp *a = template_arg();
      *tail = make2(component_kind::template_arglist, a, nullptr);
      if (a == nullptr || *tail == nullptr)
        return nullptr;
      tail = &(*tail)->right;
    }
    di->last_name = hold;
    return list;
  }

  static bool is_named_cast(const char *code) {
    return strcmp(code, "cc") == 0 || strcmp(code, "dc") == 0 || strcmp(code, "rc") == 0 ||
           strcmp(code, "sc") == 0;
  }

  // <call-offset> ::= h <nv-offset> _ | v <v-offset> _;  <nv-offset> ::= <number>;  <v-offset> ::= <number> _ <number>
  bool call_offset(char c) {
    // "Th" and "Tv" have consumed the letter already and pass it in. "Tc" has two complete offsets
    // and passes '\0' to have each letter read here.
    if (c == '\0')
      c = next();
    // The offsets are read and dropped.
    if (c == 'h') {
      if (!skip_number())
        return false;
    } else if (c == 'v') {
      // A virtual offset has two numbers, each of which may be negative, as in "v0_n24_".
      if (!skip_number() || !check('_') || !skip_number())
        return false;
    } else {
      return false;
    }
    return check('_');
  }

  // The resource of a Gr special name: <number> _ <resource text of that length>.
  comp *java_resource() {
    int length = number();
    // The comparison with remaining has to come after check('_'), since the length counts only the
    // text behind the underscore.
    if (length <= 0 || !check('_') || length > remaining())
      return nullptr;
    comp *c = make(component_kind::java_resource);
    if (c == nullptr)
      return nullptr;
    c->text = di->pos;
    c->length = length;
    advance(length);
    return c;
  }

  // <module-name> ::= <module-subname>+;  <module-subname> ::= W <source-name> | W P <source-name>
  comp *module_name() {
    // Without a "W" the result stays null, which the caller's make2 turns into a failure. The
    // parts nest and are counted as candidates as in unqualified_name.
    comp *module = nullptr;
    while (check('W')) {
      component_kind kind = check('P') ? component_kind::module_partition
                                       : component_kind::module_name;
      comp *name = source_name();
      if (name == nullptr)
        return nullptr;
      module = make2(kind, module, name);
      if (!add_substitution(module))
        return nullptr;
    }
    return module;
  }

  // <special-name> ::= TV | TT | TI | TS <type> | Th <call-offset> <encoding> | Tv <call-offset> <encoding> | Tc <call-offset> <call-offset> <encoding> | GV <name> | GR <name> [<seq-id>] _ | GT (t | n) <encoding> | GA <encoding> | the other T and G forms
  comp *special_name() {
    if (check('T')) {
      switch (next()) {
      case 'V': return make2(component_kind::vtable, parse_type(), nullptr);
      case 'T': return make2(component_kind::vtt, parse_type(), nullptr);
      case 'I': return make2(component_kind::typeinfo, parse_type(), nullptr);
      case 'S': return make2(component_kind::typeinfo_name, parse_type(), nullptr);
      case 'h':
        if (!call_offset('h'))
          return nullptr;
        return make2(component_kind::thunk, encoding(false), nullptr);
      case 'v':
        if (!call_offset('v'))
          return nullptr;
        return make2(component_kind::virtual_thunk, encoding(false), nullptr);
      case 'c':
        if (!call_offset('\0') || !call_offset('\0'))
          return nullptr;
        return make2(component_kind::covariant_thunk, encoding(false), nullptr);
      case 'C': {
        // The derived type comes first in the input, then an offset that is dropped, then the
        // base. The children are stored the other way round, with the base on the left.
        comp *derived = parse_type();
        if (derived == nullptr || number() < 0 || !check('_'))
          return nullptr;
        comp *base = parse_type();
        return make2(component_kind::construction_vtable, base, derived);
      }
      case 'F': return make2(component_kind::typeinfo_fn, parse_type(), nullptr);
      case 'J': return make2(component_kind::java_class, parse_type(), nullptr);
      case 'H': return make2(component_kind::tls_init, parse_name(), nullptr);
      case 'W': return make2(component_kind::tls_wrapper, parse_name(), nullptr);
      case 'A': return make2(component_kind::tparm_object, template_arg(), nullptr);
      default: return nullptr;
      }
    }
    if (check('G')) {
      switch (next()) {
      case 'V': return make2(component_kind::guard, parse_name(), nullptr);
      case 'R': {
        comp *name = parse_name();
        if (name == nullptr)
          return nullptr;
        // [seq-id] "_": the first temporary is #0, S0_-style numbering after it.
        int n = 0;
        // "_" alone gives 0, "0_" gives 1 and "Z_" gives 35 + 1 = 36.
        if (!check('_')) {
          unsigned long id = 0;
          char c = peek();
          if (!is_digit(c) && !is_upper(c))
            return nullptr;
          while (is_digit(c) || is_upper(c)) {
            id = id * 36 + (is_digit(c) ? c - '0' : c - 'A' + 10);
            // Stops at INT_MAX itself, so that the 1 added below still fits in an int.
            if (id >= INT_MAX)
              return nullptr;
            advance(1);
            c = peek();
          }
          if (!check('_'))
            return nullptr;
          n = static_cast<int>(id) + 1;
        }
        return make2(component_kind::reference_temporary, name,
                     make_number(component_kind::number, n));
      }
      case 'A': return make2(component_kind::hidden_alias, encoding(false), nullptr);
      case 'T':
        if (check('n'))
          return make2(component_kind::nontransaction_clone, encoding(false), nullptr);
        next();
        return make2(component_kind::transaction_clone, encoding(false), nullptr);
      case 'r': return java_resource();
      case 'I': return make2(component_kind::module_init, module_name(), nullptr);
      default: return nullptr;
      }
    }
    return nullptr;
  }

  // Steps through the wrappers to the innermost name. For qualified and local names that is the
  // right child, for tags, modules and friends the left one.
  static bool is_ctor_dtor_or_conversion(const comp *c) {
    while (c != nullptr) {
      switch (c->kind) {
      case component_kind::qual_name:
      case component_kind::local_name:
        c = c->right;
        break;
      case component_kind::tagged_name:
      case component_kind::module_entity:
      case component_kind::friend_name:
        c = c->left;
        break;
      case component_kind::ctor:
      case component_kind::dtor:
      case component_kind::conversion:
        return true;
      default:
        return false;
      }
    }
    return false;
  }

  // Function templates (and nothing else) mangle their return type.
  static bool has_return_type(const comp *c) {
    // Decides how the first type after a name is read. In "3fooIiEvT_" the name is a template, so
    // "v" is the return type; in "3foov" it is the parameter list. Templated constructors,
    // destructors and conversions have none although they are templates.
    while (c != nullptr) {
      switch (c->kind) {
      case component_kind::local_name:
        c = c->right;
        break;
      case component_kind::templ:
        return !is_ctor_dtor_or_conversion(c->left);
      case component_kind::xobj_member:
        c = c->left;
        break;
      default:
        // Qualifiers of a member function lie around its name, so they are passed through to find
        // the template beneath. A qualified name without arguments at its end gives false.
        if (!is_function_qualifier(c->kind))
          return false;
        c = c->left;
        break;
      }
    }
    return false;
  }

  // <encoding> ::= <name> <bare-function-type> [Q <constraint expression>] | <name> | <special-name>
  comp *encoding(bool top_level) {
    char c = peek();
    // The letters "T" and "G" start no ordinary name, so one character is enough to choose.
    if (c == 'G' || c == 'T')
      return special_name();
    comp *name = parse_name();
    if (name == nullptr)
      return nullptr;
    c = peek();
    // A name with nothing after it is a variable or other entity without parameters. "E" closes an
    // enclosing production and "." starts a clone suffix, and both are left for the caller.
    if (c == '\0' || c == 'E' || c == '.')
      return name;
    comp *type = bare_function_type(has_return_type(name));
    if (type == nullptr)
      return nullptr;
    // A local entity's own return type would read as that of the function it
    // is nested in.
    if (!top_level && name->kind == component_kind::local_name)
      type->left = nullptr;
    comp *ret = make2(component_kind::typed_name, name, type);
    // The constraint comes after the parameters, where parameter_list stopped at the "Q".
    if (ret != nullptr && check('Q'))
      ret = make2(component_kind::constraints, ret, expression());
    return ret;
  }

  // <clone-suffix> ::= [. <clone-type-identifier>] [. <nonnegative number>]*
  comp *clone_suffix(comp *encoding) {
    // Takes one suffix with the numbers behind it: ".part.0.isra.1" is read as ".part.0" here and
    // as ".isra.1" in the next round of the loop in top. The stored text includes the dots.
    const char *start = di->pos;
    const char *p = start;
    if (*p == '.' && (is_lower(p[1]) || is_digit(p[1]) || p[1] == '_')) {
      p += 2;
      while (p < di->end && (is_lower(*p) || is_digit(*p) || *p == '_'))
        ++p;
    }
    // The bound is tested for p + 1 because the character after the dot is read as well. A dot
    // without a digit after it is left unread.
    while (p + 1 < di->end && *p == '.' && is_digit(p[1])) {
      p += 2;
      while (p < di->end && is_digit(*p))
        ++p;
    }
    di->pos = p;
    return make2(component_kind::clone, encoding, make_name(start, static_cast<int>(p - start)));
  }

  // <mangled-name> ::= _Z <encoding> [<clone-suffix>]*, or _GLOBAL_ (. | _ | $) (I | D) _ <name>
  comp *top() {
    const char *s = di->input;
    long length = di->end - di->input;
    if (length >= 2 && s[0] == '_' && s[1] == 'Z') {
      advance(2);
      comp *ret = encoding(true);
      // Suffixes are read only with the parameter option. Without it they stay unread, and
      // demangle_parse does not ask for the whole input to be used up either.
      while (ret != nullptr && (di->options & demangle_option_params) != 0 && peek() == '.' &&
             (is_lower(peek_next()) || is_digit(peek_next()) || peek_next() == '_'))
        ret = clone_suffix(ret);
      return ret;
    }
    // The length comes first because the characters up to index 10 are compared.
    if (length >= 11 && memcmp(s, "_GLOBAL_", 8) == 0 &&
        (s[8] == '.' || s[8] == '_' || s[8] == '$') && (s[9] == 'I' || s[9] == 'D') &&
        s[10] == '_') {
      component_kind kind = s[9] == 'I' ? component_kind::global_constructors
                                        : component_kind::global_destructors;
      advance(11);
      comp *entity;
      // What follows is either a mangled name or plain text such as a file name, which is taken as
      // it stands.
      if (peek() == '_' && peek_next() == 'Z') {
        advance(2);
        entity = encoding(false);
      } else {
        entity = make_name(di->pos, static_cast<int>(remaining()));
      }
      // Whatever a nested encoding leaves unread is ignored, so the test for leftover input in
      // demangle_parse passes.
      di->pos = di->end;
      return make2(kind, entity, nullptr);
    }
    return nullptr;
  }
};

}  // namespace

// Has to name every qualifier kind that nested_name can put around a function. If one were
// missing, has_return_type would stop at it and the return type of a template would be read as its
// first parameter.
bool is_function_qualifier(component_kind kind) {
  switch (kind) {
  case component_kind::restrict_this:
  case component_kind::volatile_this:
  case component_kind::const_this:
  case component_kind::reference_this:
  case component_kind::rvalue_reference_this:
  case component_kind::transaction_safe:
  case component_kind::noexcept_spec:
  case component_kind::throw_spec:
    return true;
  default:
    return false;
  }
}

// The caller provides the input range, both arrays with their capacities, the options and
// unresolved_state; the rest is reset here, so one demangle_info can be parsed again. The tree
// lies in the caller's component array, so the next parse overwrites it.
demangle_component *demangle_parse(demangle_info *info) {
  info->pos = info->input;
  info->components_used = 0;
  info->substitutions_used = 0;
  info->last_name = nullptr;
  info->is_expression = false;
  info->is_conversion = false;
  info->function_nesting = 0;
  parser p{info};
  demangle_component *ret = p.top();
  // With the parameter option, anything left over means that the text is not a mangled name as a
  // whole. Without it, a valid start is enough and the rest is ignored.
  if ((info->options & demangle_option_params) != 0 && info->pos != info->end)
    ret = nullptr;
  return ret;
}
