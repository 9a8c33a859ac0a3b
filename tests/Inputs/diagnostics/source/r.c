/* Multiplies n by the result of calling itself with n - 1. */
int fact(int n)
{
  return n * fact(n - 1);
}
