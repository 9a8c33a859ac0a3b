/* The out-of-line atomic operations that AArch64 code compiled for any
   architecture level calls (the C library's static archive among it): compare
   and swap, swap and the four load-and-operate forms, for 1, 2, 4 and 8 bytes
   (compare and swap also for 16) in each memory order. Built with inline
   exclusive-access loops, so they work on every AArch64 processor. */
typedef unsigned char u1;
typedef unsigned short u2;
typedef unsigned int u4;
typedef unsigned long u8;
typedef unsigned __int128 u16;

#define relax_order __ATOMIC_RELAXED
#define acq_order __ATOMIC_ACQUIRE
#define rel_order __ATOMIC_RELEASE
#define acq_rel_order __ATOMIC_ACQ_REL
/* A failed compare and swap only loads: it keeps the acquire part of the order. */
#define relax_fail __ATOMIC_RELAXED
#define acq_fail __ATOMIC_ACQUIRE
#define rel_fail __ATOMIC_RELAXED
#define acq_rel_fail __ATOMIC_ACQUIRE

#define CAS(n, model)                                                          \
  u##n __aarch64_cas##n##_##model(u##n expected, u##n desired, u##n *ptr);     \
  u##n __aarch64_cas##n##_##model(u##n expected, u##n desired, u##n *ptr) {    \
    __atomic_compare_exchange_n(ptr, &expected, desired, 0, model##_order,     \
                                model##_fail);                                 \
    return expected;                                                           \
  }

#define SWP(n, model)                                                          \
  u##n __aarch64_swp##n##_##model(u##n value, u##n *ptr);                      \
  u##n __aarch64_swp##n##_##model(u##n value, u##n *ptr) {                     \
    return __atomic_exchange_n(ptr, value, model##_order);                     \
  }

#define LDOP(name, builtin, operand, n, model)                                 \
  u##n __aarch64_##name##n##_##model(u##n value, u##n *ptr);                   \
  u##n __aarch64_##name##n##_##model(u##n value, u##n *ptr) {                  \
    return builtin(ptr, operand, model##_order);                               \
  }

#define ALL_LDOPS(n, model)                                                    \
  SWP(n, model)                                                                \
  LDOP(ldadd, __atomic_fetch_add, value, n, model)                             \
  LDOP(ldclr, __atomic_fetch_and, (u##n)~value, n, model)                      \
  LDOP(ldeor, __atomic_fetch_xor, value, n, model)                             \
  LDOP(ldset, __atomic_fetch_or, value, n, model)

#define ALL_MODELS(op, n) op(n, relax) op(n, acq) op(n, rel) op(n, acq_rel)

ALL_MODELS(CAS, 1)
ALL_MODELS(CAS, 2)
ALL_MODELS(CAS, 4)
ALL_MODELS(CAS, 8)
ALL_MODELS(CAS, 16)
ALL_MODELS(ALL_LDOPS, 1)
ALL_MODELS(ALL_LDOPS, 2)
ALL_MODELS(ALL_LDOPS, 4)
ALL_MODELS(ALL_LDOPS, 8)
