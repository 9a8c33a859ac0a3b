/* Nine thousand small functions: seconds of compiling, time enough to be
   interrupted. */
#define F(n) int f##n(int x) { return x * n + (x >> 3) - n; }
#define G(n) F(n##0) F(n##1) F(n##2) F(n##3) F(n##4) F(n##5) F(n##6) F(n##7) F(n##8) F(n##9)
#define H(n) G(n##0) G(n##1) G(n##2) G(n##3) G(n##4) G(n##5) G(n##6) G(n##7) G(n##8) G(n##9)
#define K(n) H(n##0) H(n##1) H(n##2) H(n##3) H(n##4) H(n##5) H(n##6) H(n##7) H(n##8) H(n##9)
K(1) K(2) K(3) K(4) K(5) K(6) K(7) K(8) K(9)
int main(void) { return f1000(1); }
