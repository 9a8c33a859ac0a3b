/* Nine hundred small functions: several hundred kilobytes of assembly, more
   than a pipe holds. */
#define F(n) int f##n(int x) { return x * n + (x >> 3) - n; }
#define G(n) F(n##0) F(n##1) F(n##2) F(n##3) F(n##4) F(n##5) F(n##6) F(n##7) F(n##8) F(n##9)
#define H(n) G(n##0) G(n##1) G(n##2) G(n##3) G(n##4) G(n##5) G(n##6) G(n##7) G(n##8) G(n##9)
H(1) H(2) H(3) H(4) H(5) H(6) H(7) H(8) H(9)
