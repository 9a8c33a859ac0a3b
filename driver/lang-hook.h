// The contract between the driver core and the one language hook that each
// driver program links.
#pragma once

struct decoded_option;

// Libraries the hook inserted; "no input files" compares the input count with it.
extern int added_libraries;

// Called once by process_command, before any option is acted on. The hook may
// store a new record array and count through the two pointers.
void lang_specific_driver(decoded_option **options, unsigned int *count);

// Called after the last input compiled without error, just before linking.
int lang_specific_before_link();
