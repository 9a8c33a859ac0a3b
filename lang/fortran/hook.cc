// Language hook of this driver program. It does nothing yet: the decoded
// command line reaches the driver core unchanged.
#include "driver/lang-hook.h"

int added_libraries;

void lang_specific_driver(decoded_option **, unsigned int *) {}

int lang_specific_before_link() { return 0; }
