// What a client of the diagnostics library tells the structured writers
// about the program being compiled: its logical locations (functions,
// namespaces ...) and which of them is being compiled now.
#pragma once

#include "diagnostics/logical-locations.h"

namespace diagnostics {

class client_data_hooks {
public:
  virtual ~client_data_hooks() = default;
  // Null when the client names no logical locations.
  virtual const logical_locations::manager *get_logical_location_manager() const = 0;
  virtual logical_locations::key get_current_logical_location() const = 0;
};

} // namespace diagnostics
