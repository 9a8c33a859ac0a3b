/*
 * Supplies an empty step, so that calling it changes nothing.
 */
#include "driver/pending-steps.h"

void pending_push_option_urlifier() {}
