/* Macros that dereference or negate their argument, one used inside an inline function. */
#define SYS_LOAD(r) (*(r))
#define SYS_NEG(r) (-(r))
static inline int g(int *s) { return SYS_NEG(*s); }
