/* The unwinder entry points that code compiled with unwind tables names (the C
   library's static archive does, for thread cancellation). This runtime has no
   unwinder: nothing can raise an exception, so the personality routine never
   finds a handler and a resumed unwind cannot happen. */
void abort(void);

void _Unwind_Resume(void *exception);

void _Unwind_Resume(void *exception) {
  (void)exception;
  abort();
}

/* The personality routine of C code, under the name the build found in the C
   library's archive: "continue unwinding", since no C frame handles an exception. */
#ifdef C_PERSONALITY
int C_PERSONALITY(int version, int actions, unsigned long exception_class, void *exception,
                  void *context);

int C_PERSONALITY(int version, int actions, unsigned long exception_class, void *exception,
                  void *context) {
  (void)version, (void)actions, (void)exception_class, (void)exception, (void)context;
  return 8;
}
#endif
