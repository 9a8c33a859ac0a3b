/* Comparisons of 128-bit IEEE binary floating-point values (AArch64 long
   double), done on the bit patterns: the C library's number formatting uses
   them. Each returns what its callers test against zero: below, equal or above
   zero as a is below, equal or above b, and for unordered operands (a NaN) a
   value that makes the comparison false. */
typedef union {
  long double value;
  struct {
    unsigned long low;
    unsigned long high;
  } bits;
} quad;

#define SIGN (1UL << 63)
#define EXPONENT 0x7fff000000000000UL

static int is_nan(quad q) {
  unsigned long high = q.bits.high & ~SIGN;
  return high > EXPONENT || (high == EXPONENT && q.bits.low != 0);
}

/* -1, 0 or 1, or `unordered` when either operand is a NaN. */
static int compare(long double a, long double b, int unordered) {
  quad x = {a}, y = {b};
  if (is_nan(x) || is_nan(y))
    return unordered;
  if (((x.bits.high | y.bits.high) & ~SIGN) == 0 && (x.bits.low | y.bits.low) == 0)
    return 0; /* +0 and -0 */
  int x_negative = (x.bits.high & SIGN) != 0, y_negative = (y.bits.high & SIGN) != 0;
  if (x_negative != y_negative)
    return x_negative ? -1 : 1;
  int order;
  if (x.bits.high != y.bits.high)
    order = x.bits.high < y.bits.high ? -1 : 1;
  else if (x.bits.low != y.bits.low)
    order = x.bits.low < y.bits.low ? -1 : 1;
  else
    return 0;
  return x_negative ? -order : order;
}

int __letf2(long double a, long double b);
int __lttf2(long double a, long double b);
int __eqtf2(long double a, long double b);
int __netf2(long double a, long double b);
int __getf2(long double a, long double b);
int __gttf2(long double a, long double b);
int __unordtf2(long double a, long double b);

int __letf2(long double a, long double b) { return compare(a, b, 1); }
int __lttf2(long double a, long double b) { return compare(a, b, 1); }
int __eqtf2(long double a, long double b) { return compare(a, b, 1); }
int __netf2(long double a, long double b) { return compare(a, b, 1); }
int __getf2(long double a, long double b) { return compare(a, b, -1); }
int __gttf2(long double a, long double b) { return compare(a, b, -1); }
int __unordtf2(long double a, long double b) {
  quad x = {a}, y = {b};
  return is_nan(x) || is_nan(y);
}
