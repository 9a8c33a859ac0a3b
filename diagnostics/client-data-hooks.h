// What a client program tells the structured outputs about itself: its name
// and version, its plug-ins, the logical locations (functions, namespaces) it
// reports in, the source language of its files and extra invocation members.
#pragma once

#include "diagnostics/logical-locations.h"

namespace json {
class object;
}

namespace diagnostics {

class client_version_info {
public:
  class plugin_visitor {
  public:
    virtual ~plugin_visitor() = default;
    // Each text may be null.
    virtual void on_plugin(const char *name, const char *full_name, const char *version) = 0;
  };
  virtual ~client_version_info() = default;
  virtual const char *get_tool_name() const = 0;
  // malloc'd texts, or null.
  virtual char *maybe_make_full_name() const = 0;
  virtual const char *get_version_string() const = 0;
  virtual char *maybe_make_version_url() const = 0;
  virtual void for_each_plugin(plugin_visitor &visitor) const = 0;
};

class client_data_hooks {
public:
  virtual ~client_data_hooks() = default;
  virtual const client_version_info *get_any_version_info() const = 0;
  virtual const logical_locations::manager *get_logical_location_manager() const = 0;
  virtual logical_locations::key get_current_logical_location() const = 0;
  // A SARIF language identifier for FILENAME, or null.
  virtual const char *maybe_get_sarif_source_language(const char *filename) const = 0;
  virtual void add_sarif_invocation_properties(json::object &invocation) const = 0;
};

} // namespace diagnostics
