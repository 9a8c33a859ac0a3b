// Logical locations (functions, namespaces, types ... of the program being
// compiled) as a client of the diagnostics library names them.  The library
// never looks inside a key; it asks the client's manager.
#pragma once

namespace diagnostics::logical_locations {

// Opaque to the library; null is no location.
using key = const void *;

enum class kind : int {
  unknown = 0,
  function,
  member,
  module_,
  namespace_,
  type,
  return_type,
  parameter,
  variable,
  element,
  attribute,
  text,
  comment,
  processing_instruction,
  dtd,
  declaration,
  runtime_,
  library,
  member_function
};

class manager {
public:
  virtual ~manager() = default;
  // Each text may be null when the client has none.
  virtual const char *get_short_name(key k) const = 0;
  virtual const char *get_name_with_scope(key k) const = 0;
  virtual const char *get_internal_name(key k) const = 0;
  virtual logical_locations::kind get_kind(key k) const = 0;
  virtual key get_parent(key k) const = 0;
};

} // namespace diagnostics::logical_locations
