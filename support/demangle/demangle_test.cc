/*
 * Checks the demangler at three levels: tables of mangled names go through the public entry
 * points, component trees built by hand go straight to the printer, and the growable output string
 * is driven on its own. A small helper turns a null result into the text "(none)", so one table
 * can mix accepted and refused names. Callbacks gather the output either piece by piece, where the
 * boundaries matter, or as one string. The later tests pin the limits on input length, piece size,
 * nesting, cycles and output growth.
 */
#include "support/demangle/demangle.h"
#include "support/demangle/print.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string demangled(const std::string &name) {
  char *text = demangle_cxx_symbol(name.c_str());
  if (text == nullptr)
    return "(none)";
  // The copy must be made before the free, since the caller owns the returned buffer and text
  // points into it.
  std::string result = text;
  free(text);
  return result;
}

// One table row: the input and the exact text wanted for it, "(none)" meaning that the name is
// refused.
struct demangle_case {
  const char *mangled;
  const char *expected;
};

TEST(demangle, entry_point_cases) {
  const demangle_case cases[] = {
      {"_Z1fv", "f()"},
      {"_GLOBAL__I_main", "global constructors keyed to main"},
      {"_GLOBAL__I__Z1fv", "global constructors keyed to f()"},
      {"_GLOBAL__D_main", "global destructors keyed to main"},
      {"_GLOBAL_.I__Z1fv", "global constructors keyed to f()"},
      {"_GLOBAL_$D_x", "global destructors keyed to x"},
      {"_GLOBAL_.I.x", "(none)"},
      {"_GLOBAL__N_x", "(none)"},
      {"main", "(none)"},
      {"_Zfoo", "(none)"},
      {"", "(none)"},
      {"_Z", "(none)"},
      {"_GLOBAL__X_main", "(none)"},
      {"_Z1fv.constprop.0", "f() [clone .constprop.0]"},
      {"_Z1fv.part.1.2", "f() [clone .part.1.2]"},
      {"_Z1fv.cold.isra.0", "f() [clone .cold] [clone .isra.0]"},
      {"_Z1fv.5", "f() [clone .5]"},
      {"_ZN12_GLOBAL__N_11fEv", "(anonymous namespace)::f()"},
      {"_ZNSs4sizeEv",
       "std::basic_string<char, std::char_traits<char>, std::allocator<char> >::size()"},
      // Input left over fails: the whole name must be consumed.
      {"_Z1fvX", "(none)"},
      {"_Z1fv.", "(none)"},
  };
  // The rows share one assertion line, so the mangled name is streamed to tell which row failed.
  for (const demangle_case &c : cases)
    EXPECT_EQ(demangled(c.mangled), c.expected) << c.mangled;
}

TEST(demangle, printer_cases) {
  // In the collapse rows T_ already stands for a reference, and && survives only when both sides
  // are &&: int& with && gives int&, int&& with & gives int&, int&& with && gives int&&. The
  // declarator rows read from the inside out: in "_Z1fIiEPFPFivEvEv" f<int> returns a pointer to a
  // function that returns a pointer to a function returning int, so the name and its own parameter
  // list end up in the middle of the text.
  const demangle_case cases[] = {
      {"_Z1fPKc", "f(char const*)"},
      {"_Z1fISt6vectorIiSaIiEEEvv",
       "void f<std::vector<int, std::allocator<int> > >()"},
      {"_ZZ4mainENKUlvE_clEv", "main::{lambda()#1}::operator()() const"},
      {"_ZZ4mainENKUlvE0_clEv", "main::{lambda()#2}::operator()() const"},
      // A reference to a parameter that is a reference collapses.
      {"_Z1fIRiEvOT_", "void f<int&>(int&)"},
      {"_Z1fIOiEvRT_", "void f<int&&>(int&)"},
      {"_Z1fIOiEvOT_", "void f<int&&>(int&&)"},
      {"_Z1fIJRiOiEEvDpOT_", "void f<int&, int&&>(int&, int&&)"},
      // Declarators: the name sits inside the result type, its qualifiers
      // after its own parameter list.
      {"_ZNK1A1fIiEEPFivEv", "int (*A::f<int>() const)()"},
      {"_Z1fIiEPFPFivEvEv", "int (*(*f<int>())())()"},
      {"_Z1fIiEPA3_iv", "int (*f<int>()) [3]"},
      {"_ZNH1S1fIiEEPFvcEi", "void (*S::f<int>(this int))(char)"},
      {"_Z1fIFivEEvPT_", "void f<int ()>(int (*)())"},
      // A pack expansion over no template parameter pack keeps its "...".
      {"_Z1fIiEvDpRi", "void f<int>(int&...)"},
      // An ABI tag does not change the name a constructor repeats.
      {"_ZN1AB3barC2Ev", "A[abi:bar]::A()"},
      {"_ZN1AB3barD1Ev", "A[abi:bar]::~A()"},
  };
  for (const demangle_case &c : cases)
    EXPECT_EQ(demangled(c.mangled), c.expected) << c.mangled;
}

// Forms of the grammar that the compilers of this machine do not emit (other
// vendors' extensions, modules, newer lambdas, clones, designated initializers)
// next to ones they do, with the printed form of each.
TEST(demangle, grammar_cases) {
  // Numbers in a name are offset from the printed ones. A bare underscore is the first item and a
  // digit counts on from the second, so Ut1_ prints as #3; reference temporaries start at #0 and
  // count in base 36, so A_ (ten, plus one) prints as #11. Literals of some integer types get a
  // suffix (5u, 5ull), others a cast ((short)5), and bool prints as a word only for 0 and 1. In
  // "_Z1fIiEvT_S_" the template name f is substitution S_ and the parameter T_ is S0_, which is
  // why the next row prints int instead.
  const demangle_case cases[] = {
      {"_ZGAN1A1fEv", "hidden alias for A::f()"},
      {"_ZGTnN1A1fEv", "non-transaction clone for A::f()"},
      {"_ZGTtN1A1fEv", "transaction clone for A::f()"},
      {"_ZGr11_foo$Sbar$_x", "java resource foo/bar.x"},
      {"_ZGr4_a$$b", "java resource a$b"},
      {"_ZTJN4java4lang6ObjectE", "java Class for java::lang::Object"},
      {"_ZGIW3foo", "initializer for module foo"},
      {"_ZGIW3fooWP3bar", "initializer for module foo:bar"},
      {"_ZGIW3fooW3bar", "initializer for module foo.bar"},
      {"_ZW3foo1fv", "f@foo()"},
      {"_ZN1nW3foo1fEv", "n::f@foo()"},
      {"_ZW3fooWP3bar1fv", "f@foo:bar()"},
      {"_ZW3fooW3bar1fv", "f@foo.bar()"},
      {"_ZN1AF1fEv", "A::f[friend]()"},
      {"_ZN1AB3barC2Ev", "A[abi:bar]::A()"},
      {"_ZN1AB3barB3bazD2Ev", "A[abi:bar][abi:baz]::~A()"},
      {"_ZZ1fvENKUlTyT_E_clIiEEDaS_",
       "auto f()::{lambda<typename $T0>($T0)#1}::operator()<int>(int) const"},
      {"_Z1fIiEvvQ1CIT_E", "void f<int>() requires C<int>"},
      {"_Z1fIiEvDTu3fooT_EE", "void f<int>(decltype (foo(int)))"},
      {"_Z1fDF16_", "f(_Float16)"},
      {"_Z1fDF32x", "f(_Float32x)"},
      {"_Z1fDF16b", "f(std::bfloat16_t)"},
      {"_Z1fDF128_", "f(_Float128)"},
      {"_Z1fDh", "f(half)"},
      {"_Z1fGd", "f(double _Imaginary)"},
      {"_Z1fPDxFvvE", "f(void (*)() transaction_safe)"},
      {"_Z1fPDwiEFvvE", "f(void (*)() throw(int))"},
      {"_Z1fPDoFvvE", "f(void (*)() noexcept)"},
      {"_ZNH1S1fERKS_", "S::f(this S const&)"},
      {"_ZNH1S1fEi", "S::f(this int)"},
      {"_ZZ1fvEs", "f()::string literal"},
      {"_ZZ1fvEs_0", "f()::string literal"},
      {"_ZZ1fiEd_NKUlvE_clEv", "f(int)::{default arg#1}::{lambda()#1}::operator()() const"},
      {"_ZZ1fiEd0_NKUlvE_clEv", "f(int)::{default arg#2}::{lambda()#1}::operator()() const"},
      {"_ZZ1fvE1x_1", "f()::x"},
      {"_ZZ1fvE1x__12_", "f()::x"},
      {"_Z1fILDnEEvv", "void f<decltype(nullptr)>()"},
      {"_Z1fIXtl1Sdi1aLi1EEEEvv", "void f<S{.a=(1)}>()"},
      {"_Z1fIXtl1AdxLi0ELi1EEEEvv", "void f<A{[0]=(1)}>()"},
      {"_Z1fIXtl1AdXLi0ELi2ELi1EEEEvv", "void f<A{[0 ... 2]=(1)}>()"},
      {"_Z1fIiEDTgsnw_T_EEv", "decltype (::new int) f<int>()"},
      {"_Z1fIiEDTawfp_ET_", "decltype (co_await {parm#1}) f<int>(int)"},
      {"_Z1fIiEDTdsfp_fp0_ET_S0_",
       "decltype ({parm#1}.*{parm#2}) f<int>(int, decltype ({parm#1}.*{parm#2}))"},
      {"_Z1fIiEDTcvT__EEv", "decltype ((int)()) f<int>()"},
      {"_Z1fIiEDTcvT_fp_ET_", "decltype ((int){parm#1}) f<int>(int)"},
      {"_Z1fIiEDTnwfp__T_EET_", "decltype (new ({parm#1}) int) f<int>(int)"},
      {"_Z1fIiEDTszfp_ET_", "decltype (sizeof {parm#1}) f<int>(int)"},
      {"_Z1fIiEDTntfp_ET_", "decltype (!{parm#1}) f<int>(int)"},
      {"_Z1fIiEDTcofp_ET_", "decltype (~{parm#1}) f<int>(int)"},
      {"_Z1fIiEDTmmfp_ET_", "decltype ({parm#1}--) f<int>(int)"},
      {"_Z1fIiEDTmm_fp_ET_", "decltype (--{parm#1}) f<int>(int)"},
      {"_Z1fIiEDTpsfp_ET_", "decltype (+{parm#1}) f<int>(int)"},
      {"_Z1fIiEDTgtfp_Li1EET_", "decltype (({parm#1}>(1))) f<int>(int)"},
      {"_Z1fIiEDTtrEv", "decltype (throw) f<int>()"},
      {"_Z1fIJiiEEvDTsZT_E", "void f<int, int>(decltype (2))"},
      {"_Z1fIJEEvv", "void f<>()"},
      {"_Z1fIJEEvDpT_", "void f<>()"},
      {"_Z1fIiEDTclL_Z1gvEspfp_EET_", "decltype (g({parm#1}...)) f<int>(int)"},
      {"_Z1fILb0EEvv", "void f<false>()"},
      {"_Z1fILb1EEvv", "void f<true>()"},
      {"_Z1fILb2EEvv", "void f<(bool)2>()"},
      {"_Z1fILi5EEvv", "void f<5>()"},
      {"_Z1fILin5EEvv", "void f<-5>()"},
      {"_Z1fILj5EEvv", "void f<5u>()"},
      {"_Z1fILl5EEvv", "void f<5l>()"},
      {"_Z1fILm5EEvv", "void f<5ul>()"},
      {"_Z1fILx5EEvv", "void f<5ll>()"},
      {"_Z1fILy5EEvv", "void f<5ull>()"},
      {"_Z1fILs5EEvv", "void f<(short)5>()"},
      {"_Z1fILc65EEvv", "void f<(char)65>()"},
      {"_Z1fILd4000000000000000EEvv", "void f<(double)[4000000000000000]>()"},
      {"_Z1fILdn4000000000000000EEvv", "void f<(double)-[4000000000000000]>()"},
      {"_Z1fIL_Z1gvEEvv", "void f<g()>()"},
      {"_Z1fM1AFivE", "f(int (A::*)())"},
      {"_Z1fM1AKFivE", "f(int (A::*)() const)"},
      {"_Z1fM1AFivRE", "f(int (A::*)() &)"},
      {"_Z1fM1AFivOE", "f(int (A::*)() &&)"},
      {"_Z1fPFPFivEvE", "f(int (*(*)())())"},
      {"_Z1fPA5_PFivE", "f(int (* (*) [5])())"},
      {"_Z1fPKA5_i", "f(int const (*) [5])"},
      {"_Z1fA5_A6_i", "f(int [5][6])"},
      {"_Z1fA_i", "f(int [])"},
      {"_Z1fAfp__i", "f(int [{parm#1}])"},
      {"_Z1fDv4_i", "f(int __vector(4))"},
      {"_Z1fPDv4_f", "f(float __vector(4)*)"},
      {"_Z1fU8__vectori", "f(int __vector)"},
      {"_Z1fPU3AS1Kc", "f(char const AS1*)"},
      {"_Z1fCd", "f(double _Complex)"},
      {"_Z1fRKCd", "f(double _Complex const&)"},
      {"_Z1fOi", "f(int&&)"},
      {"_Z1fRi", "f(int&)"},
      {"_Z1fPVKi", "f(int const volatile*)"},
      {"_Z1fPrPi", "f(int* restrict*)"},
      {"_Z1fPFvvEPFvvE", "f(void (*)(), void (*)())"},
      {"_Z1fIiEvT_S_", "void f<int>(int, f)"},
      {"_Z1fIiEvT_S0_", "void f<int>(int, int)"},
      {"_Z1fSt6vectorIiSaIiEE", "f(std::vector<int, std::allocator<int> >)"},
      {"_ZNSt6vectorIiSaIiEEC2Ev", "std::vector<int, std::allocator<int> >::vector()"},
      {"_ZNSs4swapERSs",
       "std::basic_string<char, std::char_traits<char>, std::allocator<char> >::swap(std::basic_string<char, std::char_traits<char>, std::allocator<char> >&)"},
      {"_ZNSiC1Ev", "std::basic_istream<char, std::char_traits<char> >::basic_istream()"},
      {"_ZNSoD0Ev", "std::basic_ostream<char, std::char_traits<char> >::~basic_ostream()"},
      {"_ZNSdD1Ev", "std::basic_iostream<char, std::char_traits<char> >::~basic_iostream()"},
      {"_ZNSbIwSt11char_traitsIwESaIwEEC1Ev",
       "std::basic_string<wchar_t, std::char_traits<wchar_t>, std::allocator<wchar_t> >::basic_string()"},
      {"_ZNSaIcED2Ev", "std::allocator<char>::~allocator()"},
      {"_ZNKSt3foo3barEv", "std::foo::bar() const"},
      {"_Z3fooILi2EEvRAplT_Li1E_i", "void foo<2>(int (&) [(2)+(1)])"},
      {"_ZN1AcvT_IiEEv", "A::operator int<int>()"},
      {"_ZN1AcvPT_IiEEv", "A::operator int*<int>()"},
      {"_ZN1AcviEv", "A::operator int()"},
      {"_ZN1AcvPFivEEv", "A::operator int (*)()()"},
      {"_ZN1Ali2_xEPKc", "A::operator\"\" _x(char const*)"},
      {"_Zli2_xPKcm", "operator\"\" _x(char const*, unsigned long)"},
      {"_ZN1AnwEm", "A::operator new(unsigned long)"},
      {"_ZN1AnaEm", "A::operator new[](unsigned long)"},
      {"_ZN1AdlEPv", "A::operator delete(void*)"},
      {"_ZN1AdaEPv", "A::operator delete[](void*)"},
      {"_ZN1AawEv", "A::operator co_await()"},
      {"_ZN1AssERKS_", "A::operator<=>(A const&)"},
      {"_ZN1AclEv", "A::operator()()"},
      {"_ZN1AixEi", "A::operator[](int)"},
      {"_ZN1AcoEv", "A::operator~()"},
      {"_ZN1AntEv", "A::operator!()"},
      {"_ZN1AppEv", "A::operator++()"},
      {"_ZN1AppEi", "A::operator++(int)"},
      {"_ZN1AptEv", "A::operator->()"},
      {"_ZN1ApmEi", "A::operator->*(int)"},
      {"_ZN1AcmEi", "A::operator,(int)"},
      {"_ZN1AlSEi", "A::operator<<=(int)"},
      {"_ZN1ArSEi", "A::operator>>=(int)"},
      {"_ZN1AaNEi", "A::operator&=(int)"},
      {"_ZTv0_n24_N1AD1Ev", "virtual thunk to A::~A()"},
      {"_ZThn16_N1A1fEv", "non-virtual thunk to A::f()"},
      {"_ZTch0_h8_N1A1fEv", "covariant return thunk to A::f()"},
      {"_ZTCN1DE0_N1BE", "construction vtable for B-in-D"},
      {"_ZTFN1AE", "typeinfo fn for A"},
      {"_ZTIPKc", "typeinfo for char const*"},
      {"_ZTIFvvE", "typeinfo for void ()"},
      {"_ZTSPFivE", "typeinfo name for int (*)()"},
      {"_ZGVN1A1xE", "guard variable for A::x"},
      {"_ZGVZ1fvE1x", "guard variable for f()::x"},
      {"_ZGRN1A1xE_", "reference temporary #0 for A::x"},
      {"_ZGRN1A1xE0_", "reference temporary #1 for A::x"},
      {"_ZGRN1A1xEA_", "reference temporary #11 for A::x"},
      {"_ZTH1x", "TLS init function for x"},
      {"_ZTW1x", "TLS wrapper function for x"},
      {"_ZTAXtl1SLi1EEE", "template parameter object for S{1}"},
      {"_Z1fv.cold", "f() [clone .cold]"},
      {"_Z1fv.isra.0", "f() [clone .isra.0]"},
      {"_Z1fv.constprop.0.isra.0", "f() [clone .constprop.0] [clone .isra.0]"},
      {"_ZN1A1fEv.part.0", "A::f() [clone .part.0]"},
      {"_Z1fi.lto_priv.0", "f(int) [clone .lto_priv.0]"},
      {"_ZL3foov", "foo()"},
      {"_ZL3foov.constprop.0", "foo() [clone .constprop.0]"},
      {"_ZN12_GLOBAL__N_11AC2Ev", "(anonymous namespace)::A::A()"},
      {"_ZN12_GLOBAL__N_13fooE", "(anonymous namespace)::foo"},
      {"_Z1fPN12_GLOBAL__N_11AE", "f((anonymous namespace)::A*)"},
      {"_ZNK12_GLOBAL__N_11A1fEv", "(anonymous namespace)::A::f() const"},
      {"_GLOBAL__I_main", "global constructors keyed to main"},
      {"_GLOBAL__D_main", "global destructors keyed to main"},
      {"_GLOBAL__I__Z1fv", "global constructors keyed to f()"},
      {"_GLOBAL_.I.foo", "(none)"},
      {"_GLOBAL_$I$foo", "(none)"},
      {"_GLOBAL__I_65535_0_foo.o", "global constructors keyed to 65535_0_foo.o"},
      {"_GLOBAL__sub_I_foo.cc", "(none)"},
      {"_ZN1AUt1_E", "A::{unnamed type#3}"},
      {"_ZN1ADC1a1bEE", "A::[a, b]"},
      {"_ZDC1a1bE", "[a, b]"},
      {"_ZN1A1fEv.", "(none)"},
      {"_Z1fv.a.b.1", "f() [clone .a] [clone .b.1]"},
      {"_ZZ1fvENKUlTnivE_clEv", "f()::{lambda<int $N0>()#1}::operator()() const"},
      {"_ZZ1fvENKUlTtTyEvE_clEv",
       "f()::{lambda<template<typename> class $TT0>()#1}::operator()() const"},
      {"_ZZ1fvENKUlTpTyvE_clEv", "f()::{lambda<typename... $T0>()#1}::operator()() const"},
      {"_ZZ1fvENKUlTyTnT_vE_clEv", "f()::{lambda<typename $T0, $T0 $N1>()#1}::operator()() const"},
      {"_Z1fIiEDTnw_T_ilLi1EEEv", "decltype (new int{1}) f<int>()"},
      {"_Z1fIiEDTstT_Ev", "decltype (sizeof (int)) f<int>()"},
      {"_Z1fM1AVKFivE", "f(int (A::*)() const volatile)"},
      {"_ZN1AUei1xE", "A::{enum:int{x}}"},
      {"_ZZ1fvENKUlTyTyT_T0_E_clIicEEDaS_S0_",
       "auto f()::{lambda<typename $T0, typename $T1>($T0, $T1)#1}::operator()<int, char>(int, char) const"},
      {"_ZN1Av13fooEv", "A::operator foo()"},
      {"_Z1fIiEDTsrT_1xEv", "decltype (int::x) f<int>()"},
      {"_Z1fIiEDTsr1A1xEv", "decltype (A::x) f<int>()"},
      {"_Z1fIiEDTsrN1A1BE1xEv", "decltype (A::B::x) f<int>()"},
      {"_Z1fIiEDTsr1A1BE1xEv", "decltype (A::B::x) f<int>()"},
      {"_Z1fIiEDTsrT_onplEv", "decltype (int::operator+) f<int>()"},
      {"_Z1fIiEDTsrT_dn1AEv", "decltype (int::~A) f<int>()"},
  };
  // Whole strings are compared, so spacing is part of the contract: the blank in "> >", the one
  // after most decltype words, and its absence in decltype(nullptr).
  for (const demangle_case &c : cases)
    EXPECT_EQ(demangled(c.mangled), c.expected) << c.mangled;
}

// The prefix "_Z1018" takes six characters, and 6 + 1018 = 1024. No type follows the source name,
// so the result is the bare name without a parameter list.
TEST(demangle, length_limit) {
  // A source name filling the input: 1024 characters demangle, 1025 do not.
  std::string at_limit = "_Z1018" + std::string(1018, 'a');
  ASSERT_EQ(at_limit.size(), 1024u);
  EXPECT_EQ(demangled(at_limit), std::string(1018, 'a'));
  // Still a well-formed name, with a count that matches its letters, so that only the length can
  // be the reason for the refusal.
  std::string over = "_Z1019" + std::string(1019, 'a');
  ASSERT_EQ(over.size(), 1025u);
  EXPECT_EQ(demangled(over), "(none)");
}

// Stores each piece as its own element, so that a test can check where the text was cut. OPAQUE
// must point to a vector of strings.
void collect(const char *text, size_t length, void *opaque) {
  static_cast<std::vector<std::string> *>(opaque)->emplace_back(text, length);
}

// Thirty names of ten characters, 29 separators of two and the closing "()" make 300 + 58 + 2 =
// 360 characters, so the text cannot fit in one piece of 255. The mangled name has 365 characters
// and stays well inside the input limit.
TEST(demangle, long_output_reaches_callback_in_pieces) {
  std::string name = "_ZN";
  std::string expected;
  for (int i = 0; i < 30; ++i) {
    // Taking i modulo 10 keeps the suffix to one digit, so that every identifier is ten characters
    // long and the count 10 in front of it stays right for i from 10 to 29.
    name += "10abcdefghi" + std::to_string(i % 10);
    if (i > 0)
      expected += "::";
    expected += "abcdefghi" + std::to_string(i % 10);
  }
  name += "Ev";
  expected += "()";
  // Guards the test itself: with a shorter text a single piece would be correct and the checks
  // below would prove nothing.
  ASSERT_GT(expected.size(), 255u);
  std::vector<std::string> pieces;
  // Fatal on failure, as is the size check below, because pieces[0] is read later.
  ASSERT_EQ(demangle_with_callback(name.c_str(), demangle_options, collect, &pieces), 1);
  ASSERT_GT(pieces.size(), 1u);
  std::string joined;
  for (const std::string &piece : pieces) {
    EXPECT_LE(piece.size(), 255u);
    joined += piece;
  }
  // The first piece is completely full: the text is cut by count alone, in the middle of an
  // identifier if need be, and not at a "::".
  EXPECT_EQ(pieces[0].size(), 255u);
  EXPECT_EQ(joined, expected);
  // The same name through the growable string must give the same text, which shows that its
  // appends join the pieces without a gap or a stray NUL.
  EXPECT_EQ(demangled(name), expected);
}

// The 253 letters and "()" fill the 255 characters exactly. The full piece is handed over at once,
// and the end of printing still hands over what is left, here nothing, so a callback must accept a
// length of zero.
TEST(demangle, output_of_exactly_255_characters_ends_with_an_empty_piece) {
  std::string name = "_Z253" + std::string(253, 'x') + "v";
  std::vector<std::string> pieces;
  ASSERT_EQ(demangle_with_callback(name.c_str(), demangle_options, collect, &pieces), 1);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], std::string(253, 'x') + "()");
  EXPECT_EQ(pieces[1], "");
}

// The longest input allowed: 4 + 1019 + 1 = 1024 characters. The pointers and the int are 1020
// nested levels, which leaves just a few of the 1024 that the printer permits for the function and
// its parameter list around them.
TEST(demangle, deep_pointer_chain_prints) {
  std::string deep = "_Z1f" + std::string(1019, 'P') + "i";
  ASSERT_EQ(deep.size(), 1024u);
  EXPECT_EQ(demangled(deep), "f(int" + std::string(1019, '*') + ")");
}

// A tree built by hand: N pointers around int.
struct pointer_chain {
  // The first node keeps a pointer to this member and the other nodes point into the vector, so a
  // chain must not be copied and used after the original is gone. The 3 is the length of "int".
  demangle_builtin int_type{"int", 3, literal_style::integer};
  std::vector<demangle_component> nodes;
  // All nodes are allocated up front, n pointers and the int. Growing the vector later could move
  // the elements and leave the left links dangling.
  explicit pointer_chain(int n) : nodes(n + 1) {
    nodes[0].kind = component_kind::builtin_type;
    nodes[0].builtin = &int_type;
    // Each pointer wraps the node before it, so node 0 is the innermost type and the last node the
    // outermost.
    for (int i = 1; i <= n; ++i) {
      nodes[i].kind = component_kind::pointer;
      nodes[i].left = &nodes[i - 1];
    }
  }
  // The outermost pointer, or the int itself when n is 0.
  demangle_component *root() { return &nodes.back(); }
};

// Joins the pieces and forgets their boundaries, for tests that compare the whole text. OPAQUE
// must point to a std::string.
void append(const char *text, size_t length, void *opaque) {
  static_cast<std::string *>(opaque)->append(text, length);
}

// Calls the printer directly because a mangled name spends one character on each pointer and some
// on its prefix, so the 1024 characters allowed cannot spell a chain that is deep enough.
TEST(demangle, nesting_guard) {
  // 1024 open levels are the most: the int of 1023 pointers is the 1024th.
  pointer_chain fits(1023);
  std::string out;
  EXPECT_EQ(demangle_print_tree(demangle_options, fits.root(), append, &out), 1);
  EXPECT_EQ(out, "int" + std::string(1023, '*'));
  pointer_chain deep(1024);
  // Only the return value is checked from here on: a print that fails may already have handed over
  // part of its text.
  out.clear();
  EXPECT_EQ(demangle_print_tree(demangle_options, deep.root(), append, &out), 0);
}

// The right side of the qualified name is the qualified name itself, so printing it in full would
// give x::x::x:: without end. A return of 0, and not a crash or a hang, is the proof that the
// recursion was cut.
TEST(demangle, a_component_printed_inside_itself_fails) {
  // Only a damaged tree has a cycle: the guard ends it instead of recursing.
  demangle_component name{};
  name.kind = component_kind::name;
  name.text = "x";
  name.length = 1;
  demangle_component qual{};
  qual.kind = component_kind::qual_name;
  qual.left = &name;
  qual.right = &qual;
  std::string out;
  EXPECT_EQ(demangle_print_tree(demangle_options, &qual, append, &out), 0);
}

// The seq-id of substitution N, as a mangled name spells it.
std::string substitution(int n) {
  // The first substitution has no digits, and the rest are written as n - 1 in base 36: 1 gives
  // S0_, 11 gives SA_ and 37 gives S10_.
  if (n == 0)
    return "S_";
  std::string digits;
  // The digits come out lowest first, so each is inserted at the front. The end test follows the
  // insertion so that an id of 0 still writes its one digit.
  for (int id = n - 1;; id /= 36) {
    digits.insert(digits.begin(), "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[id % 36]);
    if (id < 36)
      break;
  }
  return "S" + digits + "_";
}

TEST(demangle, output_that_doubles_with_each_substitution_is_refused) {
  // Y<X, X>, then Y<that, that> and so on: the printed form doubles at every
  // step, which a short name turns into more text than any symbol needs.
  auto doubling = [](int steps) {
    // Here S_ is X and S0_ is the template name Y, so the second parameter reads Y<X, X>. The
    // later steps add one parameter each and name Y again through S0_.
    std::string name = "_Z1f1X1YIS_S_E";
    for (int k = 1; k < steps; ++k)
      name += "S0_I" + substitution(k) + substitution(k) + "E";
    return name;
  };
  // The short form shows that names built this way are accepted, so the refusal of the long one
  // below is not due to a spelling mistake. Its first 12 characters are enough to show that the
  // substitutions resolve as intended.
  std::string small = demangled(doubling(4));
  EXPECT_EQ(small.substr(0, 12), "f(X, Y<X, X>");
  EXPECT_NE(small, "(none)");
  std::string huge = doubling(80);
  // Rules out the input length limit as the cause, which leaves the size of the output.
  ASSERT_LE(huge.size(), 1024u);
  EXPECT_EQ(demangled(huge), "(none)");
}

TEST(demangle, failures_yield_none) {
  // All of these begin with _Z and so get past the prefix check. The count in "_Z5abc" asks for
  // five characters where three are left, and eight Z digits in base 36 are 36^8 - 1, about 2.8
  // trillion, more than a 32-bit int can hold.
  const char *names[] = {
      "_Z1fT_",          // a template parameter without a template in scope
      "_Z1fS_",          // a substitution that does not exist yet
      "_Z1fIiEvT0_",     // a template argument index beyond the arguments
      "_Z5abc",          // a source name longer than the rest
      "_Z1fi99999999999i",  // a number that overflows
      "_ZN1AD3Ev",       // no such destructor
      "_ZN1AC6Ev",       // no such constructor
      "_ZTh_N1A1fEv",    // a call offset without its number
      "_Z1fILiEEvv",     // a literal without a value
      "_Z1fDF32b",       // only 16 bits come as bfloat
      "_Z1fiSZZZZZZZZ_",  // a seq-id that overflows
  };
  for (const char *name : names)
    EXPECT_EQ(demangled(name), "(none)") << name;
  // The counterpart of the "_Z1fDF32b" row: the same spelling with 16 is accepted, so that row
  // fails because of its width.
  EXPECT_EQ(demangled("_Z1fDF16b"), "f(std::bfloat16_t)");
  // The null opaque is harmless only while no piece arrives, since collect would dereference it;
  // both calls must therefore fail before any text is handed over.
  EXPECT_EQ(demangle_with_callback("_Z1fT_", demangle_options, collect, nullptr), 0);
  EXPECT_EQ(demangle_with_callback(nullptr, demangle_options, collect, nullptr), 0);
}

TEST(demangle, growable_string_doubles_and_keeps_a_nul) {
  growable_string s;
  // One byte and its NUL need 2, which is the smallest capacity.
  growable_string_append("a", 1, &s);
  EXPECT_EQ(s.capacity, 2u);
  EXPECT_STREQ(s.buffer, "a");
  // Now 1 + 3 + 1 = 5 bytes are needed, and doubling goes from 2 over 4 to 8.
  growable_string_append("bcd", 3, &s);
  EXPECT_EQ(s.capacity, 8u);
  EXPECT_EQ(s.length, 4u);
  EXPECT_STREQ(s.buffer, "abcd");
  // An empty append needs 5 of the 8 bytes, so nothing is reallocated and the NUL is written again
  // in the same place.
  growable_string_append("", 0, &s);
  EXPECT_STREQ(s.buffer, "abcd");
  EXPECT_FALSE(s.allocation_failed);
  // The struct has no destructor, so whoever holds the string frees its buffer.
  free(s.buffer);
  // After a failed allocation every later append is ignored.
  growable_string failed;
  // Setting the mark by hand gives the state that a failed realloc leaves behind, a null buffer
  // with zero length, without having to exhaust memory.
  failed.allocation_failed = true;
  growable_string_append("xyz", 3, &failed);
  EXPECT_EQ(failed.buffer, nullptr);
  EXPECT_EQ(failed.length, 0u);
}

}  // namespace
