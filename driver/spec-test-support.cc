// Linked into the interpreter's unit tests. The interpreter keeps what it
// builds (argument texts, temporary-name associations, switch tables) for the
// life of the process by design, so leak checking would only report that.
extern "C" const char *__lsan_default_options() { return "detect_leaks=0"; }
