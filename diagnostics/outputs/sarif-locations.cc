// SARIF locations: physical locations with regions and context regions, the
// related locations of unlabelled ranges and include chains with their
// relationships, artifacts with their roles, logical locations kept once each,
// and diagnostic graphs.
#include <cstring>

#include "diagnostics/locations/charset.h"
#include "diagnostics/client-data-hooks.h"
#include "diagnostics/locations/columns.h"
#include "diagnostics/graphs/digraphs.h"
#include "diagnostics/locations/file-cache.h"
#include "diagnostics/locations/rich-location.h"
#include "diagnostics/outputs/sarif-builder.h"
#include "diagnostics/printing/source-printing.h"

namespace diagnostics {

namespace {

// Indexed by int(kind) in lazily_add_relationship, so the order here has to match the enumerator
// values of relationship_kind.
const char *const relationship_kind_names[] = {"includes", "isIncludedBy", "relevant"};

// Indexed by the integer value of the kind that the logical location manager reports. There are 20
// entries, matching the 0 to 19 range asserted before the lookup. Slot 0 is null because kind 0
// makes the writer leave out the "kind" property, so that slot is not read.
const char *const logical_location_kind_names[] = {
    nullptr,     "function",  "member",     "module",   "namespace",
    "type",      "returnType", "parameter", "variable", "element",
    "attribute", "text",      "comment",    "processingInstruction",
    "dtd",       "declaration", "object",   "array",    "property",
    "value"};

} // namespace

// --- Locations and relationships.

long sarif_location::get_id() const {
  // A result of -1 means that no id has been given yet. lazily_add_relationship_object relies on
  // this to decide whether a target still needs one.
  const json::value *id = get("id");
  if (!id)
    return -1;
  velk_assert(id->get_kind() == json::kind::integer);
  return id->as_integer()->get();
}

// Returns the one relationship object that this location holds for the target, creating it on
// first use. The map is keyed by the target's address, so two location objects with equal content
// count as two targets. The returned reference points at a heap object owned by the
// "relationships" array, so it stays usable when the array grows.
json::object &sarif_location::lazily_add_relationship_object(sarif_location &target,
                                                             sarif_location_manager &manager) {
  auto found = m_relationships.find(&target);
  if (found != m_relationships.end()) {
    // The id was copied into the relationship when it was made, so a target must keep its id from
    // then on. The assertion catches a later change.
    const json::value *existing = found->second.object->get("target");
    velk_assert(existing && existing->as_integer() &&
                existing->as_integer()->get() == target.get_id());
    return *found->second.object;
  }
  const json::value *relationships = get("relationships");
  json::array *array;
  if (relationships) {
    velk_assert(relationships->get_kind() == json::kind::array);
    // get() hands out a const view, but the array belongs to this object, so casting the const
    // away to append to it changes nothing foreign.
    array = const_cast<json::array *>(relationships->as_array());
  } else {
    auto made = json::make_json_array();
    // The raw pointer is taken before ownership moves into this object, because the array is still
    // needed for the append below.
    array = made.get();
    set("relationships", std::move(made));
  }
  // Ids are handed out on demand: a target that has none takes the next one from the manager and
  // keeps it as its own "id", so the number written under "target" can be matched to it.
  long id = target.get_id();
  if (id < 0) {
    id = manager.take_next_location_id();
    json::set_integer_member(target, "id", id);
  }
  auto relationship = std::make_unique<sarif_object>();
  json::set_integer_member(*relationship, "target", id);
  json::object &result = *relationship;
  // Starts with no kinds array and no kind bits. lazily_add_relationship fills both in when the
  // first kind arrives.
  m_relationships[&target] = {&result, nullptr, 0};
  array->append(std::move(relationship));
  return result;
}

// Adds one kind to the relationship with the target, and does nothing if that kind is already
// there. A pair of locations thus shares a single relationship object whose "kinds" array can list
// several names without repeats.
void sarif_location::lazily_add_relationship(sarif_location &target, relationship_kind kind,
                                             sarif_location_manager &manager) {
  lazily_add_relationship_object(target, manager);
  // The call above guarantees that this entry exists. Without it, operator[] would insert an empty
  // entry whose object pointer is null.
  relationship &entry = m_relationships[&target];
  // One bit per kind records what was already written. For the kind with value 2, the bit is 1 <<
  // 2 = 4 and the name appended is "relevant".
  unsigned bit = 1u << unsigned(kind);
  if (entry.kind_bits & bit)
    return;
  entry.kind_bits |= bit;
  if (!entry.kinds) {
    auto kinds = json::make_json_array();
    entry.kinds = kinds.get();
    entry.object->set("kinds", std::move(kinds));
  }
  entry.kinds->append_string(relationship_kind_names[int(kind)]);
}

// Only records the work; the related location is built later by process_worklist. The item keeps a
// raw pointer, so the location object has to stay alive until the list has been processed.
void sarif_location_manager::add_relationship_to_worklist(sarif_location *location_object,
                                                          worklist_kind kind, source_loc where) {
  m_worklist.push_back({kind, location_object, where});
}

void sarif_location_manager::process_worklist(sarif_builder &builder) {
  // Items queued while processing are processed in the same loop.
  for (size_t i = 0; i < m_worklist.size(); i++) {
    // Copied rather than referenced: processing an item can push another one, and the vector may
    // then reallocate and leave a reference dangling. The loop uses an index instead of iterators
    // for the same reason.
    worklist_item item = m_worklist[i];
    process_worklist_item(builder, item);
  }
  m_worklist.clear();
}

// Handles one queued item by finding or building the location for its source position, then
// linking it to the queued location object. Each of the two kinds has its own map, so the same
// position can get one related location per kind.
void sarif_location_manager::process_worklist_item(sarif_builder &builder,
                                                   const worklist_item &item) {
  switch (item.kind) {
  case worklist_kind::unlabelled_secondary_location: {
    // A reference into the map, so storing through it below also records the new location. Later
    // items with the same position reuse it instead of adding a duplicate.
    sarif_location *&known = m_unlabelled_secondary_locations[item.where];
    if (!known) {
      std::unique_ptr<sarif_location> made =
          builder.make_location_for_include_site(*this, item.where);
      // The pointer is saved before ownership passes to add_related_location, since it is needed
      // for the relationship afterwards.
      known = made.get();
      add_related_location(std::move(made), builder);
    }
    item.location_object->lazily_add_relationship(*known, relationship_kind::relevant, *this);
    break;
  }
  // Building the include site's location queues the site that includes that file in turn, so a
  // chain unwinds one step per item. With a.h included by b.h, itself included by main.c, a
  // location in a.h leads to the site in b.h, whose location queues the site in main.c, where the
  // chain ends. A site that is already known is not rebuilt, so the rest of its chain is not
  // queued again.
  case worklist_kind::included_from: {
    sarif_location *&known = m_included_from_locations[item.where];
    if (!known) {
      std::unique_ptr<sarif_location> made =
          builder.make_location_for_include_site(*this, item.where);
      known = made.get();
      add_related_location(std::move(made), builder);
    }
    // The link is written in both directions: the include site "includes" the location, and the
    // location "isIncludedBy" the site. Each call also gives its target an id if it has none.
    known->lazily_add_relationship(*item.location_object, relationship_kind::includes, *this);
    item.location_object->lazily_add_relationship(*known, relationship_kind::is_included_by,
                                                  *this);
    break;
  }
  default:
    velk_unreachable();
  }
}

// Builds the "locations" array of a result from the record's rich location. It holds at most one
// element, and is empty when the location object ended up with no properties at all.
std::unique_ptr<json::array> sarif_builder::make_locations_array(sarif_location_manager &manager,
                                                                 const diagnostic_record &record) {
  auto locations = json::make_json_array();
  logical_locations::key logical_location = nullptr;
  if (const client_data_hooks *hooks = m_context.m_client_data_hooks)
    logical_location = hooks->get_current_logical_location();
  std::unique_ptr<sarif_location> location = make_location_object(
      &manager, *record.richloc, logical_location, artifact_role::result_file);
  if (location->get_num_keys() > 0)
    locations->append(std::move(location));
  return locations;
}

// Turns a rich location into a SARIF location: the primary position becomes the physical location,
// labelled ranges become annotations, and unlabelled secondary ranges are queued as related
// locations. With a null manager nothing is queued, so those ranges and the include chain are left
// out.
std::unique_ptr<sarif_location>
sarif_builder::make_location_object(sarif_location_manager *manager, const rich_loc &richloc,
                                    logical_locations::key logical_location,
                                    artifact_role role) {
  auto location = std::make_unique<sarif_location>();
  int column_override = richloc.get_column_override();
  // Null for reserved positions and those without a file; the property is then omitted. The rich
  // location is passed along only when it asks for escaping, which is what leads to a rendered
  // snippet.
  if (std::unique_ptr<json::object> physical =
          make_physical_location(richloc.get_loc(), role, column_override,
                                 richloc.escape_on_output ? &richloc : nullptr))
    location->set("physicalLocation", std::move(physical));
  if (logical_location) {
    velk_assert(logical_location_manager());
    auto logical = json::make_json_array();
    logical->append(make_minimal_sarif_logical_location(logical_location));
    location->set("logicalLocations", std::move(logical));
  }
  json::array *annotations = nullptr;
  std::unique_ptr<json::array> made_annotations;
  for (int i = 0; i < richloc.num_ranges(); i++) {
    const loc_range &range = richloc.range_at(i);
    // The label text is owned by this loop and released with free() at the end of each pass, so
    // the message object must be built from it before then. Freeing a null pointer is harmless.
    char *text = range.label ? range.label->get_text(unsigned(i)) : nullptr;
    std::unique_ptr<json::object> region;
    // The column override belongs to the primary range, so secondary ranges get 0, meaning no
    // override.
    if (text)
      region = make_region(range.location, i == 0 ? column_override : 0);
    if (text && region) {
      region->set("message", make_message_object(text));
      if (!annotations) {
        made_annotations = json::make_json_array();
        annotations = made_annotations.get();
      }
      annotations->append(std::move(region));
    } else if (i != 0 && manager) {
      manager->add_relationship_to_worklist(
          location.get(), sarif_location_manager::worklist_kind::unlabelled_secondary_location,
          range.location);
    }
    free(text);
  }
  if (made_annotations)
    location->set("annotations", std::move(made_annotations));
  if (manager)
    queue_include_chain_work(*manager, *location, richloc.get_loc());
  if (richloc.escape_on_output)
    json::set_bool_member(get_or_create_properties(*location), "velk/escapeNonAscii", true);
  return location;
}

// Builds the location for a queued position, used for unlabelled ranges as well as include sites.
// Using the scanned_file role lets the file be listed as an artifact without gaining a role. It
// queues its own include chain step, which process_worklist picks up in the same loop.
std::unique_ptr<sarif_location>
sarif_builder::make_location_for_include_site(sarif_location_manager &manager, source_loc where) {
  auto location = std::make_unique<sarif_location>();
  if (std::unique_ptr<json::object> physical =
          make_physical_location(where, artifact_role::scanned_file, 0))
    location->set("physicalLocation", std::move(physical));
  queue_include_chain_work(manager, *location, where);
  return location;
}

void sarif_builder::queue_include_chain_work(sarif_location_manager &manager,
                                             sarif_location &location_object, source_loc where) {
  // Positions up to BUILTINS_LOCATION are reserved and lie in no file, so they have no includer.
  if (where <= BUILTINS_LOCATION)
    return;
  const line_map_ordinary *map = nullptr;
  // Resolving to the expansion point means that a position inside a macro follows the includes of
  // the file where the macro was used, not of the one that defines it. The call is made for the
  // map it stores.
  resolve_location(m_line_maps, where, location_resolution_kind::expansion_point, &map);
  // A file that was not included from anywhere ends the chain here.
  if (!map || map->included_from <= BUILTINS_LOCATION)
    return;
  if (!find_line_map(m_line_maps, map->included_from))
    return;
  manager.add_relationship_to_worklist(
      &location_object, sarif_location_manager::worklist_kind::included_from, map->included_from);
}

// Combines the artifact reference, the exact region and the surrounding whole lines. It also
// registers the file in the artifact list, so every file named by a physical location has an entry
// there. The two regions are optional: if neither can be made, the result still names the file.
std::unique_ptr<json::object> sarif_builder::make_physical_location(source_loc loc,
                                                                    artifact_role role,
                                                                    int column_override,
                                                                    const rich_loc *render_for) {
  if (loc <= BUILTINS_LOCATION)
    return nullptr;
  resolved_location where = expand_location_1(m_line_maps, loc, false);
  if (!where.file)
    return nullptr;
  auto physical = std::make_unique<sarif_object>();
  physical->set("artifactLocation", make_artifact_location(where.file));
  find_or_make_artifact(where.file, role, true);
  if (std::unique_ptr<json::object> region = make_region(loc, column_override))
    physical->set("region", std::move(region));
  if (std::unique_ptr<json::object> context_region = make_context_region(loc, render_for))
    physical->set("contextRegion", std::move(context_region));
  return physical;
}

// Describes the exact range with lines and columns. It returns null for a reserved position, when
// caret, start and finish do not all lie in the same file, or when there is no valid start line,
// since one region cannot span files.
std::unique_ptr<json::object> sarif_builder::make_region(source_loc loc, int column_override) {
  resolved_location caret = expand_location_1(m_line_maps, loc, false, location_aspect::caret);
  resolved_location start = expand_location_1(m_line_maps, loc, false, location_aspect::start);
  resolved_location finish = expand_location_1(m_line_maps, loc, false, location_aspect::finish);
  if (strip_location_range(m_line_maps, loc) <= BUILTINS_LOCATION || !caret.file ||
      !start.file || !finish.file || strcmp(caret.file, start.file) != 0 ||
      strcmp(start.file, finish.file) != 0 || start.line <= 0)
    return nullptr;
  auto region = std::make_unique<sarif_object>();
  json::set_integer_member(*region, "startLine", start.line);
  // The override is a fallback for a position that has no column of its own; a real start column
  // wins. If neither is positive, "startColumn" is omitted.
  int column = start.column ? start.column : column_override;
  if (column > 0)
    json::set_integer_member(*region, "startColumn",
                             convert_column(start.file, start.line, column));
  // SARIF takes a missing "endLine" to equal "startLine", so it is written only when the range
  // covers several lines.
  if (finish.line != start.line && finish.line > 0)
    json::set_integer_member(*region, "endLine", finish.line);
  // The finish column names the last byte inside the range, while SARIF's "endColumn" is
  // exclusive, hence the past argument. On a plain ASCII line, a range from column 5 to 7 gives
  // startColumn 5 and endColumn 8.
  if (finish.column > 0)
    json::set_integer_member(*region, "endColumn",
                             convert_column(finish.file, finish.line, finish.column, true));
  return region;
}

// Covers the whole lines of the range, so it writes no columns, and adds their text as a snippet
// when it can be read. It rejects the same positions as make_region.
std::unique_ptr<json::object> sarif_builder::make_context_region(source_loc loc,
                                                                 const rich_loc *render_for) {
  source_loc caret_loc = strip_location_range(m_line_maps, loc);
  resolved_location caret = expand_location_1(m_line_maps, loc, false, location_aspect::caret);
  resolved_location start = expand_location_1(m_line_maps, loc, false, location_aspect::start);
  resolved_location finish = expand_location_1(m_line_maps, loc, false, location_aspect::finish);
  if (caret_loc <= BUILTINS_LOCATION || !caret.file || !start.file || !finish.file ||
      strcmp(caret.file, start.file) != 0 || strcmp(start.file, finish.file) != 0 ||
      start.line <= 0)
    return nullptr;
  auto region = std::make_unique<sarif_object>();
  json::set_integer_member(*region, "startLine", start.line);
  if (finish.line != start.line && finish.line > 0)
    json::set_integer_member(*region, "endLine", finish.line);
  std::string text;
  bool readable = true;
  if (finish.line >= start.line) {
    // The snippet is all or nothing: one unreadable line drops it, because a partial text would
    // not match the line numbers given. The region itself is still returned.
    for (int line = start.line; line <= finish.line && readable; line++) {
      text_span span = m_context.get_file_cache().read_line_num(start.file, size_t(line));
      if (!span.bytes) {
        readable = false;
        break;
      }
      text.append(span.bytes, size_t(span.length));
      text += '\n';
    }
  }
  // JSON text has to be valid UTF-8, so source in another encoding gets a region without a
  // snippet.
  if (readable && is_valid_utf8(text.data(), text.size())) {
    auto snippet = std::make_unique<sarif_object>();
    snippet->set("text", std::make_unique<json::string>(text.data(), text.size()));
    if (render_for)
      snippet->set("rendered", render_snippet(*render_for));
    region->set("snippet", std::move(snippet));
  }
  return region;
}

// Prints the annotated source into a private printer and wraps the result as a multiformat
// message. The rich location is rebuilt first, range by range and hint by hint, so the caller's
// object is left alone.
std::unique_ptr<json::object> sarif_builder::render_snippet(const rich_loc &richloc) {
  // The source lines as the text sink prints them for an error, with
  // source printing on whatever the context's setting.
  source_printing_options options = m_context.m_source_printing;
  options.enabled = true;
  source_printing_policy policy(m_context);
  // The policy keeps a pointer to the local copy of the options, so the copy must outlive the
  // printing call. Changing the copy leaves the context's own settings as they were.
  policy.m_options = &options;
  const loc_range &primary = richloc.range_at(0);
  rich_loc copy(m_line_maps, primary.location, primary.label, primary.highlight_color);
  // Starts at 1 because range 0 was already given to the constructor. Adding it again would draw
  // the primary range twice.
  for (int i = 1; i < richloc.num_ranges(); i++) {
    const loc_range &range = richloc.range_at(i);
    copy.add_range(range.location, range.display_kind, range.label, range.highlight_color);
  }
  for (int i = 0; i < richloc.num_fixit_hints(); i++) {
    const fixit_edit &hint = richloc.fixit_at(i);
    copy.add_fixit(hint.start, hint.next, hint.text, hint.length);
  }
  // This flag is not among the constructor arguments, so it is carried over by hand; callers ask
  // for a rendering precisely when it is set.
  copy.escape_on_output = richloc.escape_on_output;
  pretty_printer pp;
  print_source_layout_text(policy, &pp, copy, message_kind::error, nullptr);
  return make_multiformat_message_string(pp_current_text(&pp));
}

// Converts a 1-based byte column into a UTF-16 column by looking at the line's text. If a line
// starts with a two-byte character such as "é", the character after it is at byte column 3 but at
// UTF-16 column 2.
int sarif_builder::convert_column(const char *file, int line, int column, bool past) const {
  // Readers of the log index the line as UTF-16 text: a tab is one unit and
  // a wide character too, a character above U+FFFF two.
  text_span text{nullptr, 0};
  if (file && *file && line > 0)
    text = m_context.get_file_cache().read_line_num(file, size_t(line));
  // A line that could not be read is passed as an empty string rather than a null pointer.
  return utf16_column_for_byte(text.bytes ? text.bytes : "", size_t(text.length), column, past);
}

std::unique_ptr<json::object> sarif_builder::make_artifact_location(const char *filename) {
  auto location = std::make_unique<sarif_object>();
  // An absolute name becomes a "file" URI: a relative reference that starts
  // with '/' would not combine with a base URI.
  std::string uri = percent_encode_uri(filename);
  if (filename[0] == '/')
    uri = "file://" + uri;
  json::set_string_member(*location, "uri", uri.c_str());
  if (filename[0] != '/') {
    json::set_string_member(*location, "uriBaseId", "PWD");
    m_seen_relative_path = true;
  }
  return location;
}

// Keeps one artifact per file name. A repeated request merges its role into the existing entry, so
// the same file can be reported as several things. Names are used as given, without normalising
// paths.
sarif_artifact &sarif_builder::find_or_make_artifact(const char *filename, artifact_role role,
                                                     bool embed_contents) {
  auto found = m_artifact_index.find(filename);
  if (found != m_artifact_index.end()) {
    found->second->add_role(role, embed_contents);
    return *found->second;
  }
  auto artifact = std::make_unique<sarif_artifact>(filename);
  artifact->add_role(role, embed_contents);
  artifact->set("location", make_artifact_location(filename));
  if (const client_data_hooks *hooks = m_context.m_client_data_hooks)
    if (const char *language = hooks->maybe_get_sarif_source_language(filename))
      json::set_string_member(*artifact, "sourceLanguage", language);
  sarif_artifact &result = *artifact;
  // The index holds plain pointers while m_artifacts owns the objects. They stay valid as the
  // vector grows, because only the unique_ptr elements move.
  m_artifact_index[filename] = artifact.get();
  m_artifacts.push_back(std::move(artifact));
  return result;
}

// Merges a role into the bit set. A merely scanned file returns at once, so it gets neither a role
// nor embedded contents, even though make_physical_location passes true for embedding.
void sarif_artifact::add_role(artifact_role role, bool embed_contents) {
  if (role == artifact_role::scanned_file)
    return;
  if (embed_contents)
    m_embed_contents = true;
  // A file already known as the analysis target does not also become a result file. The check
  // comes after the embedding flag is set, so a result in that file still causes its contents to
  // be embedded.
  if (role == artifact_role::result_file &&
      (m_roles & (1u << unsigned(artifact_role::analysis_target))))
    return;
  m_roles |= 1u << unsigned(role);
}

// --- Logical locations.

const logical_locations::manager *sarif_builder::logical_location_manager() const {
  // Null when the client installed no hooks. Callers that hold a logical location key assert that
  // a manager exists, as the key means nothing without one.
  const client_data_hooks *hooks = m_context.m_client_data_hooks;
  return hooks ? hooks->get_logical_location_manager() : nullptr;
}

long sarif_builder::ensure_sarif_logical_location_for(logical_locations::key key) {
  const logical_locations::manager *manager = logical_location_manager();
  velk_assert(manager);
  return ensure_sarif_logical_location_for(key, *manager);
}

// Builds the full description of a logical location and returns its index in the shared list.
// Equal descriptions share an entry. If f in namespace n comes first, n gets index 0 and f index 1
// with parentIndex 0; a later g in n finds n at 0 again and becomes 2.
long sarif_builder::ensure_sarif_logical_location_for(logical_locations::key key,
                                                      const logical_locations::manager &manager) {
  auto object = std::make_unique<sarif_object>();
  if (const char *name = manager.get_short_name(key))
    json::set_string_member(*object, "name", name);
  if (const char *name = manager.get_name_with_scope(key))
    json::set_string_member(*object, "fullyQualifiedName", name);
  if (const char *name = manager.get_internal_name(key))
    json::set_string_member(*object, "decoratedName", name);
  int kind = static_cast<int>(manager.get_kind(key));
  velk_assert(kind >= 0 && kind <= 19);
  if (kind != 0)
    json::set_string_member(*object, "kind", logical_location_kind_names[kind]);
  // The recursion adds the parent first, because its index is part of the child's description and
  // so of the comparison for duplicates. It ends at a key without a parent, so the parent links
  // must not form a cycle.
  if (logical_locations::key parent = manager.get_parent(key))
    json::set_integer_member(*object, "parentIndex",
                             ensure_sarif_logical_location_for(parent, manager));
  return m_logical_locations->append_uniquely(std::move(object));
}

std::unique_ptr<json::object>
sarif_builder::make_minimal_sarif_logical_location(logical_locations::key key) {
  const logical_locations::manager *manager = logical_location_manager();
  velk_assert(manager);
  return make_minimal_sarif_logical_location(key, *manager);
}

// Writes just the index of the full entry plus the qualified name, so that a result can refer to a
// logical location without repeating its details. As a side effect the entry and its parents are
// added to the shared list.
std::unique_ptr<json::object>
sarif_builder::make_minimal_sarif_logical_location(logical_locations::key key,
                                                   const logical_locations::manager &manager) {
  auto object = std::make_unique<sarif_object>();
  json::set_integer_member(*object, "index", ensure_sarif_logical_location_for(key, manager));
  if (const char *name = manager.get_name_with_scope(key))
    json::set_string_member(*object, "fullyQualifiedName", name);
  return object;
}

// --- Graphs.

namespace {

// Copies the element's own properties into the "properties" bag of the SARIF object, which is
// created only if there is something to copy from. Values are cloned because the graph keeps
// ownership of its bag.
void copy_properties(const digraphs::object &element, json::object &target) {
  const json::object *bag = element.get_property_bag();
  if (!bag)
    return;
  json::object &properties = get_or_create_properties(target);
  for (size_t i = 0; i < bag->get_num_keys(); i++)
    properties.set(bag->get_key(i), bag->get(bag->get_key(i))->clone());
}

} // namespace

// Converts a graph into a SARIF graph with nested nodes and a flat list of edges. Without a
// builder the structure, ids and properties are still written, but descriptions, labels and node
// locations are left out. The location manager is passed down so that node locations can queue
// related locations in it.
std::unique_ptr<json::object> make_sarif_graph(const digraphs::digraph &graph,
                                               sarif_builder *builder,
                                               sarif_location_manager *result) {
  auto object = std::make_unique<sarif_object>();
  if (builder && graph.get_description())
    object->set("description", make_message_object(graph.get_description()->c_str()));
  copy_properties(graph, *object);
  auto nodes = json::make_json_array();
  for (size_t i = 0; i < graph.get_num_nodes(); i++)
    nodes->append(make_sarif_node(graph.get_node(i), builder, result));
  object->set("nodes", std::move(nodes));
  auto edges = json::make_json_array();
  for (size_t i = 0; i < graph.get_num_edges(); i++)
    edges->append(make_sarif_edge(graph.get_edge(i), builder));
  object->set("edges", std::move(edges));
  return object;
}

// Converts a node and, by recursion, its children, which end up nested in a "children" array that
// is omitted for a leaf.
std::unique_ptr<json::object> make_sarif_node(const digraphs::node &node, sarif_builder *builder,
                                              sarif_location_manager *result) {
  auto object = std::make_unique<sarif_object>();
  json::set_string_member(*object, "id", node.get_id().c_str());
  copy_properties(node, *object);
  if (builder && node.get_label())
    object->set("label", make_message_object(node.get_label()->c_str()));
  // Either kind of position is enough. With a logical one alone, the location has no physical
  // part.
  if (builder && (node.m_physical_loc > BUILTINS_LOCATION || node.m_logical_loc)) {
    rich_loc richloc(builder->get_line_maps(), node.m_physical_loc);
    // The scanned_file role keeps a file from being marked as a result file just because a graph
    // node points into it.
    object->set("location", builder->make_location_object(result, richloc, node.m_logical_loc,
                                                          artifact_role::scanned_file));
  }
  if (node.get_num_children() > 0) {
    auto children = json::make_json_array();
    for (size_t i = 0; i < node.get_num_children(); i++)
      children->append(make_sarif_node(node.get_child(i), builder, result));
    object->set("children", std::move(children));
  }
  return object;
}

// Refers to its end nodes by id, so these strings must equal the ids that make_sarif_node writes,
// including those of nested nodes.
std::unique_ptr<json::object> make_sarif_edge(const digraphs::edge &edge, sarif_builder *builder) {
  auto object = std::make_unique<sarif_object>();
  json::set_string_member(*object, "id", edge.get_id().c_str());
  copy_properties(edge, *object);
  if (builder && edge.get_label())
    object->set("label", make_message_object(edge.get_label()->c_str()));
  json::set_string_member(*object, "sourceNodeId", edge.get_src().get_id().c_str());
  json::set_string_member(*object, "targetNodeId", edge.get_dst().get_id().c_str());
  return object;
}

} // namespace diagnostics
