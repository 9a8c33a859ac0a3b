#include "driver/specs-hooks.h"

// HOLE (driver: option values): will return the stored value of -v once the
// option structure lands; until then reports -v as off, so the notes
// "Reading specs from", "Using built-in specs." and "rename spec" are not
// printed yet.
bool specs_verbose() { return false; }

// HOLE (driver: search paths): will return find_startfile (NAME) once the
// search paths land; until then finds nothing, so %include and -specs= use
// the name as given and %include_noerr reads nothing.
char *find_specs_file_on_startfile_path(const char *) { return nullptr; }
