// The keys of the typed facts that graphs, their nodes and edges carry in
// JSON property bags.  Graph producers and the writers share these objects,
// so that both agree on each key's text and on the JSON kind of its value;
// a member of another kind reads as absent.
#pragma once

#include <cstdlib>
#include <optional>

#include "formats/json.h"

namespace diagnostics {

// The kinds of node a state graph describes.
enum class state_node_kind : int {
  globals,
  code,
  function,
  stack,
  stack_frame,
  heap,
  thread_local_,
  dynalloc_buffer,
  variable,
  field,
  padding,
  element,
  other
};

// What is known of a dynamically allocated buffer.
enum class state_node_dynalloc_state : int { unknown, nonnull, unchecked, freed };

// A key: its text, and whether the key owns that text.
class property_key {
public:
  constexpr explicit property_key(const char *key) : m_key(key), m_owned(false) {}
  property_key(const property_key &) = delete;
  property_key &operator=(const property_key &) = delete;
  ~property_key() {
    if (m_owned)
      free(const_cast<char *>(m_key));
  }
  const char *get_key() const { return m_key; }

private:
  const char *m_key;
  bool m_owned;
};

struct string_property : property_key {
  using property_key::property_key;
};
struct integer_property : property_key {
  using property_key::property_key;
};
// An array of JSON values, read as strings.
struct array_property : property_key {
  using property_key::property_key;
};
struct json_property : property_key {
  using property_key::property_key;
};
// An enumeration stored as its text.
template <typename E>
struct enum_property : property_key {
  using property_key::property_key;
};

// Reading from a property bag (none when the element has no bag).
const char *get_string_property(const json::object *bag, const string_property &key);
std::optional<long> get_integer_property(const json::object *bag, const integer_property &key);
const json::array *get_array_property(const json::object *bag, const array_property &key);
const json::value *get_json_property(const json::object *bag, const json_property &key);
// Missing, not a string, or a text of no kind: state_node_kind::other.
state_node_kind get_state_node_kind(const json::object *bag,
                                    const enum_property<state_node_kind> &key);
// Missing or unknown: state_node_dynalloc_state::unknown.
state_node_dynalloc_state get_dynalloc_state(const json::object *bag,
                                             const enum_property<state_node_dynalloc_state> &key);

// Writing, for producers.
void set_property(json::object &bag, const string_property &key, const char *value);
void set_property(json::object &bag, const integer_property &key, long value);
void set_property(json::object &bag, const array_property &key, std::unique_ptr<json::array> value);
void set_property(json::object &bag, const json_property &key, std::unique_ptr<json::value> value);
void set_property(json::object &bag, const enum_property<state_node_kind> &key,
                  state_node_kind value);
void set_property(json::object &bag, const enum_property<state_node_dynalloc_state> &key,
                  state_node_dynalloc_state value);

// The texts of the enumerations.
const char *state_node_kind_text(state_node_kind kind);
const char *dynalloc_state_text(state_node_dynalloc_state state);

namespace property_keys {

// Graphs.
extern const string_property graph_kind;
// Control-flow graphs.
extern const string_property cfg_graph_pass_name;
extern const integer_property cfg_graph_pass_number;
extern const string_property cfg_node_kind;
extern const integer_property cfg_loop_num;
extern const integer_property cfg_loop_depth;
extern const string_property cfg_basic_block_kind;
extern const integer_property cfg_basic_block_index;
extern const string_property cfg_basic_block_count;
extern const array_property cfg_basic_block_gimple_phis;
extern const array_property cfg_basic_block_gimple_stmts;
extern const array_property cfg_basic_block_rtl_insns;
extern const array_property cfg_edge_flags;
extern const integer_property cfg_edge_probability_pc;
// State graphs.
extern const enum_property<state_node_kind> state_node_kind_key;
extern const string_property state_node_function;
extern const string_property state_node_dynamic_extents;
extern const string_property state_node_name;
extern const string_property state_node_type;
extern const json_property state_node_value;
extern const string_property state_node_value_str;
extern const string_property state_node_index;
extern const string_property state_node_bits;
extern const string_property state_node_num_bits;
extern const string_property state_node_deallocator;
extern const string_property state_node_expected_deallocators;
extern const enum_property<state_node_dynalloc_state> state_node_dynalloc_state_key;

} // namespace property_keys

} // namespace diagnostics
