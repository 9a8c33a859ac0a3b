// The structured-output side of diag-emit: output specifications applied
// through the real handlers, and the client interfaces the SARIF writer asks
// about (version information, plug-ins, option names and URLs, logical
// locations, CWE ids, result properties, graphs).
//
// Options:
//   -fdiagnostics-add-output=SPEC   add the output SPEC describes
//   -fdiagnostics-set-output=SPEC   replace every output by it
//   --base-name=NAME                the base name of derived output files
//   --tool=NAME,FULL,VERSION,URL    the client's version information
//   --plugin=NAME,FULL,VERSION      a plug-in (may be repeated)
//   --option=ID,NAME[,URL]          the option query names option ID
//   --logical-location=ID,KIND,SHORT,SCOPED,INTERNAL[,PARENT]
//                                   a logical location (KIND a number);
//                                   with one, an event's fn=ID names it
//   --source-language=SUFFIX=LANG   files ending in SUFFIX are in LANG
//   --invocation-property=KEY=VALUE added to the invocation's properties
//   --main-input=FILE               the main input file
//   --global-graph=DESCRIPTION      a run-level graph of two nodes
//   --sarif-stream=FILE[,2.2]       a compact SARIF log on FILE ("-" for
//                                   standard error), SARIF 2.1.0 or 2.2
// Empty fields mean "none".
//
// Modifiers of a located report:
//   +option=ID  +cwe=N  +logical=ID  +property=KEY=VALUE  +graph=DESCRIPTION
//   +escape (non-ASCII characters escaped on output)
// Actions: @buffer (start buffering), @flush, @clear, @group-begin,
//   @group-end, @nesting=N (the nesting level of later reports).
#pragma once

#include <string>

#include "diagnostics/context.h"
#include "diagnostics/logical-locations.h"

struct line_map_table;
class rich_loc;

namespace diag_outputs {

bool handle_option(const char *arg);
// After the context is initialised: installs the client interfaces and
// applies the output specifications in command-line order.
void apply(diagnostics::context &dc, const line_map_table *line_maps);
bool handle_modifier(rich_loc &richloc, const std::string &key, const std::string &value);
bool run_action(const std::string &kind, const std::string &value);
// The metadata and option id of the report being made (reset afterwards).
const diagnostics::diagnostic_metadata *take_metadata();
int take_option_id();
// The logical locations of path events, so that one manager names them in
// every output (the writers prefer the client's): with --logical-location,
// the client's location of id NAME, made as a function named NAME when
// there is none; null when the client has no logical locations.
diagnostics::logical_locations::key event_function(const std::string &name);
const diagnostics::logical_locations::manager *client_logical_location_manager();
// After the report: forget its logical location.
void end_report();
// At the end of the run: finishes the context when outputs were given, so
// that their sinks write their files.
void finish(diagnostics::context &dc);

} // namespace diag_outputs
