/* Defines a global initialised from y and a function adding two ints. */
int x = y;
int foo(int a, int b)
{
  return a + b;
}
