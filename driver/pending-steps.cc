#include "driver/pending-steps.h"

#include "diagnostics/diagnostic.h"

void pending_push_option_urlifier() {}

void pending_maybe_run_linker(const char *, const char *) {}
