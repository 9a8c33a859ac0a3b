// Parser of mangled C++ names (the Itanium C++ ABI scheme): turns a name into
// a tree of demangle_component records that print.h prints.
#pragma once

#include <cstddef>

enum class component_kind : unsigned char {
  name,                 // text
  qual_name,            // left :: right
  local_name,           // function (left) :: entity (right)
  typed_name,           // name (left) with function type (right)
  templ,                // name (left) < arguments (right) >
  template_param,       // number
  function_param,       // number (0 is "this")
  ctor,                 // left: class name
  dtor,                 // left: class name
  // special names: left is the entity (construction vtable: left base, right derived)
  vtable, vtt, typeinfo, typeinfo_name, typeinfo_fn, thunk, virtual_thunk,
  covariant_thunk, construction_vtable, tls_init, tls_wrapper, tparm_object, java_class,
  guard, reference_temporary, hidden_alias, nontransaction_clone, transaction_clone,
  java_resource,        // text (undecoded)
  module_init,          // left: module
  global_constructors, global_destructors,  // left: entity
  // qualifiers and modifiers: left is the type they modify
  restrict_q, volatile_q, const_q,
  restrict_this, volatile_this, const_this, reference_this, rvalue_reference_this,
  transaction_safe,
  noexcept_spec,        // right: expression or none
  throw_spec,           // right: type list or none
  vendor_type_qual,     // left type, right qualifier name (maybe a template)
  pointer, reference, rvalue_reference, complex, imaginary,
  builtin_type,         // builtin
  vendor_type,          // text
  function_type,        // left return type or none, right parameter list
  array_type,           // left dimension or none, right element type
  ptrmem_type,          // left class, right member type
  vector_type,          // left dimension, right element type
  float_n,              // number, with text "x" for the extended form
  arglist,              // left item, right rest
  template_arglist,     // left item, right rest
  initializer_list,     // left type or none, right expressions
  operator_name,        // op
  literal_operator,     // left: suffix name
  extended_operator,    // number (arity), left name
  cast,                 // left type (in expressions)
  conversion,           // left type
  nullary,              // left operator
  unary,                // left operator, right operand
  binary,               // left operator, right binary_args
  binary_args,
  trinary,              // left operator, right trinary_arg1
  trinary_arg1,         // left first, right trinary_arg2
  trinary_arg2,         // left second, right third
  literal, literal_neg, // left type, right value name
  number,               // number
  decltype_expr,        // left expression
  lambda,               // left parameters, right template head or none, number
  default_arg,          // number, left entity
  unnamed_type,         // number
  unnamed_enum,         // left type, right name
  pack_expansion,       // left pattern
  tagged_name,          // left name, right tag
  clone,                // left encoding, right suffix name
  friend_name,          // left name
  module_name,          // left enclosing module or none, right name
  module_partition,     // left enclosing module or none, right name
  module_entity,        // left name, right module
  structured_binding,   // left: name list
  template_head,        // left: declaration list
  template_type_parm,
  template_non_type_parm,      // left type
  template_template_parm,      // left declaration list
  template_pack_parm,          // left element declaration
  constraints,          // left entity, right constraint
  xobj_member,          // left name (explicit-object member function)
  vendor_expr,          // left name, right arguments
};

// Operator table row.
struct demangle_operator {
  const char *code;
  const char *name;
  int length;
  int operands;
};

// How a literal of a builtin type prints.
enum class literal_style : unsigned char {
  plain, integer, unsigned_int, long_int, unsigned_long, long_long, unsigned_long_long,
  boolean, floating, void_type,
};

struct demangle_builtin {
  const char *name;
  int length;
  literal_style style;
};

struct demangle_component {
  component_kind kind;
  // Printing guard: how often the component is open in the printer.
  int printing;
  int number;
  const char *text;
  int length;
  const demangle_operator *op;
  const demangle_builtin *builtin;
  demangle_component *left;
  demangle_component *right;
};

constexpr int demangle_max_components = 2048;
constexpr int demangle_max_function_nesting = 2048;

// Parser state of one call.
struct demangle_info {
  const char *input;
  const char *end;
  int options;
  const char *pos;
  // Components are made only here (capacity 2 x input length).
  demangle_component *components;
  int component_capacity;
  int components_used;
  // Substitution candidates in the order the ABI numbers them.
  demangle_component **substitutions;
  int substitution_capacity;
  int substitutions_used;
  // The name a following constructor or destructor repeats.
  demangle_component *last_name;
  // Inside a template argument expression or decltype.
  bool is_expression;
  // Inside the type of a conversion operator.
  bool is_conversion;
  // Function types open at the moment.
  int function_nesting;
  // 1 at the start; -1 once an unresolved name was read in the newer form
  // (which may be wrong); 0 on the retry that reads it in the older form.
  int unresolved_state;
};

extern const demangle_operator demangle_operators[];
extern const int demangle_operator_count;

// Parses the whole input (a name beginning with "_Z" or a "_GLOBAL_" key)
// with the arrays that INFO points to; none on failure, including input left
// over.  INFO's input, end, options and arrays must be set.
demangle_component *demangle_parse(demangle_info *info);

// True for the qualifiers that apply to the object of a member function.
bool is_function_qualifier(component_kind kind);
