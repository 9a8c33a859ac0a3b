/* Calls a function defined further down, which stores 1 through its pointer. */
int main()
{
  foo(0);
}
void foo(int *p)
{
  *p = 1;
}
