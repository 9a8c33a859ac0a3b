// The property keys and reading and writing them.

#include "diagnostics/graphs/property-keys.h"

#include <cstring>

#include "support/alloc.h"

namespace diagnostics {

namespace property_keys {

// Constant-initialised: nothing runs at start-up, and the destructors that
// run at exit free nothing.
constinit const string_property graph_kind("velk/digraphs/graph/kind");
// The key's type selects the accessor: a string key does not compile where an integer key is
// expected, because the key types do not convert to one another.
constinit const string_property cfg_graph_pass_name("velk/cfg/graph/pass_name");
constinit const integer_property cfg_graph_pass_number("velk/cfg/graph/pass_number");
// The dot converter acts on "loop" and "basic_block"; a node with another text, such as
// "function", gets no styling.
constinit const string_property cfg_node_kind("velk/cfg/node/kind");
constinit const integer_property cfg_loop_num("velk/cfg/loop/num");
// Depths 1, 2 and 3 select the three loop shades in turn, and 4 starts again with the first.
constinit const integer_property cfg_loop_depth("velk/cfg/loop/depth");
// The dot converter knows "entry", "exit", "hot" and "cold"; other texts give the plain grey
// block.
constinit const string_property cfg_basic_block_kind("velk/cfg/basic_block/kind");
constinit const integer_property cfg_basic_block_index("velk/cfg/basic_block/index");
constinit const string_property cfg_basic_block_count("velk/cfg/basic_block/count");
constinit const array_property cfg_basic_block_gimple_phis("velk/cfg/basic_block/gimple/phis");
constinit const array_property cfg_basic_block_gimple_stmts("velk/cfg/basic_block/gimple/stmts");
constinit const array_property cfg_basic_block_rtl_insns("velk/cfg/basic_block/rtl/insns");
// An array of strings, one flag each, so an edge can carry several at once.
constinit const array_property cfg_edge_flags("velk/cfg/edge/flags");
// A whole percentage, not a fraction: 90 is drawn as "[90%]".
constinit const integer_property cfg_edge_probability_pc("velk/cfg/edge/probability_pc");
// Stored as a text from state_node_kind_texts, not as the enumerator's number.
constinit const enum_property<state_node_kind> state_node_kind_key(
    "velk/diagnostic_state_node/kind");
constinit const string_property state_node_function("velk/diagnostic_state_node/function");
constinit const string_property state_node_dynamic_extents(
    "velk/diagnostic_state_node/dynamic-extents");
constinit const string_property state_node_name("velk/diagnostic_state_node/name");
constinit const string_property state_node_type("velk/diagnostic_state_node/type");
constinit const json_property state_node_value("velk/diagnostic_state_node/value");
constinit const string_property state_node_value_str("velk/diagnostic_state_node/value_str");
constinit const string_property state_node_index("velk/diagnostic_state_node/index");
constinit const string_property state_node_bits("velk/diagnostic_state_node/bits");
constinit const string_property state_node_num_bits("velk/diagnostic_state_node/num_bits");
constinit const string_property state_node_deallocator("velk/diagnostic_state_node/deallocator");
constinit const string_property state_node_expected_deallocators(
    "velk/diagnostic_state_node/expected-deallocators");
constinit const enum_property<state_node_dynalloc_state> state_node_dynalloc_state_key(
    "velk/diagnostic_state_node/dynalloc-state");

} // namespace property_keys

namespace {

// The readers below look members up through here, so an element without a bag behaves like one
// whose bag lacks the key.
const json::value *member(const json::object *bag, const property_key &key) {
  return bag ? bag->get(key.get_key()) : nullptr;
}

// The order must match the enumerators of state_node_kind, because positions are cast in both
// directions: "stack-frame" is at 4, as is stack_frame. Inserting a kind in only one of the two
// lists would shift the meaning of those after it.
const char *const state_node_kind_texts[] = {
    "globals",  "code",     "function", "stack", "stack-frame", "heap", "thread-local",
    "dynalloc-buffer", "variable", "field", "padding", "element", "other"};
// Tied in the same way to state_node_dynalloc_state, from "unknown" at 0 to "freed" at 3.
const char *const dynalloc_state_texts[] = {"unknown", "nonnull", "unchecked", "freed"};

// The index of the member's text among TEXTS, or -1 when the member is
// missing, no string or none of them.
template <size_t N>
int text_index(const json::object *bag, const property_key &key, const char *const (&texts)[N]) {
  const json::value *v = member(bag, key);
  const json::string *s = v ? v->as_string() : nullptr;
  // Texts must match exactly, case and hyphens included: "stack_frame" is not found.
  if (s)
    for (size_t i = 0; i < N; i++)
      if (strcmp(s->get_string(), texts[i]) == 0)
        return int(i);
  return -1;
}

} // namespace

const char *state_node_kind_text(state_node_kind kind) {
  // The cast turns a negative value into a very large one, so the single comparison below checks
  // both ends of the range 0 to 12.
  unsigned i = unsigned(kind);
  SUPPORT_ASSERT(i < sizeof state_node_kind_texts / sizeof state_node_kind_texts[0],
                 "state_node_kind_text");
  return state_node_kind_texts[i];
}

// Valid values are 0 to 3. The result points to a string literal, so callers must not free it.
const char *dynalloc_state_text(state_node_dynalloc_state state) {
  unsigned i = unsigned(state);
  SUPPORT_ASSERT(i < sizeof dynalloc_state_texts / sizeof dynalloc_state_texts[0],
                 "dynalloc_state_text");
  return dynalloc_state_texts[i];
}

// Null stands for a missing member as well as one that is not a string, so callers must test it
// before passing it to strcmp.
const char *get_string_property(const json::object *bag, const string_property &key) {
  const json::value *v = member(bag, key);
  const json::string *s = v ? v->as_string() : nullptr;
  return s ? s->get_string() : nullptr;
}

// The optional keeps a stored 0 apart from an absent member; a loop depth of 0, for example, still
// selects a shade.
std::optional<long> get_integer_property(const json::object *bag, const integer_property &key) {
  const json::value *v = member(bag, key);
  const json::integer_number *n = v ? v->as_integer() : nullptr;
  if (!n)
    return std::nullopt;
  return n->get();
}

// Checks only that the member is an array. Its elements may be of different kinds, so callers test
// each one with as_string.
const json::array *get_array_property(const json::object *bag, const array_property &key) {
  const json::value *v = member(bag, key);
  return v ? v->as_array() : nullptr;
}

// Makes no check of the kind, so the caller has to examine the value itself.
const json::value *get_json_property(const json::object *bag, const json_property &key) {
  return member(bag, key);
}

state_node_kind get_state_node_kind(const json::object *bag,
                                    const enum_property<state_node_kind> &key) {
  int i = text_index(bag, key, state_node_kind_texts);
  // An unrecognised text cannot be told apart from a stored "other". A found one is cast by
  // position: "heap" is at 5, the value of state_node_kind::heap.
  return i < 0 ? state_node_kind::other : state_node_kind(i);
}

state_node_dynalloc_state get_dynalloc_state(const json::object *bag,
                                             const enum_property<state_node_dynalloc_state> &key) {
  int i = text_index(bag, key, dynalloc_state_texts);
  // The test for a negative index must precede the cast, since -1 is no enumerator.
  return i < 0 ? state_node_dynalloc_state::unknown : state_node_dynalloc_state(i);
}

void set_property(json::object &bag, const string_property &key, const char *value) {
  json::set_string_member(bag, key.get_key(), value);
}

void set_property(json::object &bag, const integer_property &key, long value) {
  json::set_integer_member(bag, key.get_key(), value);
}

// Takes over the array, so a producer fills it before the call, as its own pointer is null
// afterwards.
void set_property(json::object &bag, const array_property &key,
                  std::unique_ptr<json::array> value) {
  bag.set(key.get_key(), std::move(value));
}

void set_property(json::object &bag, const json_property &key,
                  std::unique_ptr<json::value> value) {
  bag.set(key.get_key(), std::move(value));
}

// The value goes through the same table that get_state_node_kind searches, so what is written here
// reads back as the same kind.
void set_property(json::object &bag, const enum_property<state_node_kind> &key,
                  state_node_kind value) {
  json::set_string_member(bag, key.get_key(), state_node_kind_text(value));
}

void set_property(json::object &bag, const enum_property<state_node_dynalloc_state> &key,
                  state_node_dynalloc_state value) {
  // The lookup is evaluated first, so its range check runs before the bag is changed.
  json::set_string_member(bag, key.get_key(), dynalloc_state_text(value));
}

} // namespace diagnostics
