/* A program with enough debug information that the linker compresses its
   debug sections: forty record types and as many functions over them. */
#define DEFINE(n)                                                                        \
  struct record_##n {                                                                    \
    int id;                                                                              \
    long size;                                                                           \
    const char *name;                                                                    \
    double weights[n + 1];                                                               \
    struct record_##n *next;                                                             \
  };                                                                                     \
  int visit_##n(struct record_##n *r, int depth) {                                       \
    int total = r->id;                                                                   \
    for (int i = 0; i < depth && r; ++i, r = r->next)                                    \
      total += (int)r->weights[i % (n + 1)] ^ n;                                         \
    return total;                                                                        \
  }
/* Pastes a digit after the prefix, so TEN(1) expands to DEFINE(10) through DEFINE(19). The result
   serves both as a name suffix and as a number in the array bounds and arithmetic. */
#define TEN(a) DEFINE(a##0) DEFINE(a##1) DEFINE(a##2) DEFINE(a##3) DEFINE(a##4) \
               DEFINE(a##5) DEFINE(a##6) DEFINE(a##7) DEFINE(a##8) DEFINE(a##9)
/* The prefixes must not be 0: 08 and 09 would be invalid octal constants where the number is used. */
TEN(1)
TEN(2)
TEN(3)
TEN(4)

int main(int argc, char **argv) {
  /* The null next pointer ends the walk after one step. With argc 1 the total is 1 + (0 ^ 10) =
     11, so the comparison is false and the exit status is 0. */
  struct record_10 r = {argc, 0, argv[0], {0}, 0};
  return visit_10(&r, argc) == 12345;
}
