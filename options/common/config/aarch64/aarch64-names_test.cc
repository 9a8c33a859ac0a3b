/*
 * Checks the AArch64 tables, the parsers and the canonical text, both directly and through the
 * spec functions that rewrite option values. The fixture sends the global diagnostic context's
 * messages to a memory stream, so that a test can compare the returned text together with what was
 * reported. Where a test looks at the messages of several calls, it rewinds the stream in between.
 * The table tests check the row numbering, the first-row rule for repeated names and the closed
 * CPU sets that the lookups and the text builder depend on.
 */
#include "options/common/config/aarch64/aarch64-names.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "diagnostics/context.h"
#include "diagnostics/pretty-print.h"
#include "options/common/config/aarch64/aarch64-spec-functions.h"

namespace {

// The diagnostics of the spec functions, captured from the global context.
class Aarch64Names : public ::testing::Test {
protected:
  void SetUp() override {
    program_name = "velk";
    diagnostics::global_dc->initialize();
    // The stream stores its buffer address and length in m_data and m_size, but they are up to
    // date only after a flush or a close.
    m_out = open_memstream(&m_data, &m_size);
    pp_set_stream(diagnostics::global_dc->get_sink(0).get_printer(), m_out);
  }
  void TearDown() override {
    // The context is finished while its stream is still open. The buffer is freed last, because
    // closing the stream may still write to it and move it.
    diagnostics::global_dc->finish();
    std::fclose(m_out);
    std::free(m_data);
  }
  std::string messages() {
    // Without the flush m_data and m_size could be stale. The length follows the write position,
    // so after a rewind only the text written since then is returned.
    std::fflush(m_out);
    return std::string(m_data, m_size);
  }
  // The count covers errors but not notes and keeps growing within a test, so callers compare it
  // with an earlier value.
  int errors() {
    return diagnostics::global_dc->diagnostic_count(diagnostics::message_kind::error);
  }
  static std::string call(const char *(*function)(int, const char **), const char *value) {
    const char *argv[] = {value};
    const char *result = function(1, argv);
    std::string text = result ? result : "<none>";
    // A rewritten text is a new allocation; a value given back is the argument.
    if (result != value)
      std::free(const_cast<char *>(result));
    return text;
  }

  char *m_data = nullptr;
  size_t m_size = 0;
  FILE *m_out = nullptr;
};

// Each value is parsed to a set and written back against its architecture's own set. In
// "armv8-a+nofp+simd" the first modifier clears fp and simd, and the second sets simd with the fp
// it needs, so nothing differs from the base. In "armv8-a+crypto+nosha2" only aes is left of the
// pair, so the alias no longer fits.
TEST_F(Aarch64Names, MarchValuesGiveCanonicalText) {
  struct {
    const char *value, *expected;
  } cases[] = {
      {"armv8-a", "armv8-a"},
      // Without the Armv8-R level "crc" is always written.
      {"armv8.2-a", "armv8.2-a+crc"},
      {"armv8-r", "armv8-r"},
      {"armv8.2-a+crypto", "armv8.2-a+crc+crypto"},
      // "crypto" folds "aes" and "sha2" when both are added.
      {"armv8-a+aes+sha2", "armv8-a+crypto"},
      {"armv8-a+sha2+aes", "armv8-a+crypto"},
      {"armv8-a+aes", "armv8-a+aes"},
      // Removing "sve" removes "sve2" too, which is not written again.
      {"armv9-a+nosve", "armv9-a+crc+nosve"},
      {"armv8.2-a+nosimd", "armv8.2-a+crc+nosimd"},
      {"armv8-a+crc+nocrc", "armv8-a"},
      // Modifiers apply left to right.
      {"armv8-a+nofp+simd", "armv8-a"},
      // An alias set with everything it needs is written as the alias alone.
      {"armv8-a+sve2-bitperm", "armv8-a+sve2-bitperm"},
      {"armv8-a+sve2+sve-bitperm", "armv8-a+sve2-bitperm"},
      {"armv8-a+sve-bitperm", "armv8-a+sve-bitperm"},
      {"armv9-a+sve-bitperm", "armv9-a+crc+sve2-bitperm"},
      {"armv9-a+sve2-aes", "armv9-a+crc+sve2-aes"},
      {"armv8-a+sm4", "armv8-a+sm4"},
      {"armv8-a+crypto+nosha2", "armv8-a+aes"},
      // armv8.4-a includes fp16fml, so the closed set already has fp16.
      {"armv8.4-a+fp16", "armv8.4-a+crc"},
      {"armv8.4-a+nofp16", "armv8.4-a+crc+nofp16"},
      {"armv9.6-a+nolse", "armv9.6-a+crc+nolse"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(call(aarch64_rewrite_march, c.value), c.expected) << c.value;
  // Accepted values must not cause any diagnostic, in any of the cases above.
  EXPECT_EQ(messages(), "");
}

// The CPU's row supplies both the architecture name and the set, so the text never names the CPU.
// With "thunderx+noaes" the set loses aes, "crypto" cannot be folded and sha2 is written by
// itself. The names follow table order, which is why dotprod comes before crc for "neoverse-n1".
TEST_F(Aarch64Names, McpuValuesGiveTheArchitectureText) {
  struct {
    const char *value, *expected;
  } cases[] = {
      {"cortex-a53", "armv8-a+crc"},
      {"neoverse-n1", "armv8.2-a+dotprod+crc+fp16+rcpc+profile"},
      // "sve-bitperm" on an architecture with sve2 is written as its alias.
      {"neoverse-v2", "armv9-a+rng+crc+i8mm+bf16+sve2-bitperm+memtag+profile"},
      {"generic", "armv8-a"},
      {"thunderx", "armv8-a+crc+crypto"},
      {"thunderx+noaes", "armv8-a+crc+sha2"},
      {"cortex-a53+nocrc", "armv8-a"},
      {"cortex-r82", "armv8-r"},
      // Both names of a variant family resolve to the first row.
      {"apple-m1", "armv8.5-a+crc"},
      {"cortex-a57.cortex-a53", "armv8-a+crc"},
      // The SVE forms of aes, sha3 and sm4 set the base extensions, which are
      // therefore not written.
      {"grace", "armv9-a+crc+i8mm+bf16+sve2-aes+sve2-bitperm+sve2-sha3+sve2-sm4+profile"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(call(aarch64_rewrite_mcpu, c.value), c.expected) << c.value;
  EXPECT_EQ(messages(), "");
}

// An empty name, an empty modifier and a bare "no" share one message. The architecture is looked
// up before the modifiers are read, so "cortex-a53+foo" is reported as an unknown value and "foo"
// is not mentioned.
TEST_F(Aarch64Names, MarchErrorsWithNotes) {
  struct {
    const char *value, *expected;
  } cases[] = {
      {"armv8-a+", "velk: error: missing arch name in '-march=armv8-a+'\n"},
      {"armv8-a+no", "velk: error: missing arch name in '-march=armv8-a+no'\n"},
      {"+crc", "velk: error: missing arch name in '-march=+crc'\n"},
      {"", "velk: error: missing arch name in '-march='\n"},
      {"armv8-a+crc++sve", "velk: error: missing arch name in '-march=armv8-a+crc++sve'\n"},
      {"armv8-a+sve3", "velk: error: invalid feature modifier 'sve3' in '-march=armv8-a+sve3'\n"},
      {"armv8-a+nofoo", "velk: error: invalid feature modifier 'foo' in '-march=armv8-a+nofoo'\n"},
      {"armv8-b", "velk: error: unknown value 'armv8-b' for '-march'\n"},
      {"cortex-a53", "velk: error: unknown value 'cortex-a53' for '-march'\n"},
      {"cortex-a53+foo", "velk: error: unknown value 'cortex-a53+foo' for '-march'\n"},
  };
  for (const auto &c : cases) {
    // Taken anew for each case because the count adds up over the loop.
    int before = errors();
    // Rewinding makes messages() return this case's output only, even when the previous output was
    // longer.
    std::fseek(m_out, 0, SEEK_SET);
    m_size = 0;
    // A value that fails to parse comes back with its text unchanged.
    EXPECT_EQ(call(aarch64_rewrite_march, c.value), c.value);
    EXPECT_EQ(errors(), before + 1) << c.value;
    std::string text = messages();
    // Only the error line is compared, as notes may follow it. Without a newline, find() gives
    // npos, adding 1 wraps it to 0, and the empty string fails the comparison.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), c.expected);
  }
}

// Covers the notes after an error: the list of names, the closest name as a hint, and the pointer
// to the other option when the name belongs there.
TEST_F(Aarch64Names, NotesListTheValidNamesWithAHint) {
  call(aarch64_rewrite_march, "armv8-a+sve3");
  std::string text = messages();
  size_t list = text.find("velk: note: valid arguments are: rng flagm flagm2 lse fp simd ");
  // A fatal check, because the next search starts at this position.
  ASSERT_NE(list, std::string::npos) << text;
  // Searching from the start of the note ties the end of the list and the hint to that same note.
  EXPECT_NE(text.find(" f16f32mm f16mm; did you mean 'sve'?\n", list), std::string::npos) << text;

  std::fseek(m_out, 0, SEEK_SET);
  m_size = 0;
  call(aarch64_rewrite_march, "armv8.2a");
  // The whole output is compared here. The list has 19 names, one more than
  // AARCH64_ARCHITECTURE_COUNT, because "native" follows the architectures.
  EXPECT_EQ(messages(),
            "velk: error: unknown value 'armv8.2a' for '-march'\n"
            "velk: note: valid arguments are: armv8-a armv8.1-a armv8.2-a armv8.3-a armv8.4-a "
            "armv8.5-a armv8.6-a armv8.7-a armv8.8-a armv8.9-a armv8-r armv9-a armv9.1-a "
            "armv9.2-a armv9.3-a armv9.4-a armv9.5-a armv9.6-a native; did you mean "
            "'armv8.2-a'?\n");

  // A CPU name given to -march= is pointed at -mcpu=, and the reverse.
  std::fseek(m_out, 0, SEEK_SET);
  m_size = 0;
  call(aarch64_rewrite_march, "cortex-a53+crc");
  text = messages();
  // The newline right after "native" shows that no architecture was close enough to give a hint.
  EXPECT_NE(text.find(" armv9.6-a native\n"), std::string::npos) << text;
  // The suggestion repeats the whole value, with its "+crc" modifier.
  EXPECT_NE(text.find("velk: note: did you mean '-mcpu=cortex-a53+crc'?\n"), std::string::npos)
      << text;

  std::fseek(m_out, 0, SEEK_SET);
  m_size = 0;
  call(aarch64_rewrite_mcpu, "armv8.2-a+sve");
  text = messages();
  // Position 0 means that the output starts with this error and its note.
  EXPECT_EQ(text.find("velk: error: unknown value 'armv8.2-a+sve' for '-mcpu'\n"
                      "velk: note: valid arguments are: cortex-a34 cortex-a35 "),
            0u)
      << text;
  // Unlike the "-march=" list, the CPU list does not offer "native".
  EXPECT_EQ(text.find("native"), std::string::npos) << text;
  EXPECT_NE(text.find(" generic generic-armv8-a generic-armv9-a"), std::string::npos) << text;
  EXPECT_NE(text.find("velk: note: did you mean '-march=armv8.2-a+sve'?\n"), std::string::npos)
      << text;

  std::fseek(m_out, 0, SEEK_SET);
  m_size = 0;
  call(aarch64_rewrite_mcpu, "cortex-a52");
  text = messages();
  EXPECT_NE(text.find("; did you mean 'cortex-a53'?\n"), std::string::npos) << text;
  // "cortex-a52" is no architecture name either, so the other option is not suggested.
  EXPECT_EQ(text.find("-march="), std::string::npos) << text;
}

// The same failures as for "-march=", but the missing-name message says "cpu" and the unmodified
// value is again given back.
TEST_F(Aarch64Names, McpuErrors) {
  struct {
    const char *value, *expected;
  } cases[] = {
      {"+crc", "velk: error: missing cpu name in '-mcpu=+crc'\n"},
      {"cortex-a53+", "velk: error: missing cpu name in '-mcpu=cortex-a53+'\n"},
      {"cortex-a53+bogus",
       "velk: error: invalid feature modifier 'bogus' in '-mcpu=cortex-a53+bogus'\n"},
      {"cortex-a99", "velk: error: unknown value 'cortex-a99' for '-mcpu'\n"},
  };
  for (const auto &c : cases) {
    std::fseek(m_out, 0, SEEK_SET);
    m_size = 0;
    int before = errors();
    EXPECT_EQ(call(aarch64_rewrite_mcpu, c.value), c.value);
    EXPECT_EQ(errors(), before + 1) << c.value;
    std::string text = messages();
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), c.expected);
  }
}

// The first argument is invalid in both calls, yet no message appears, so earlier arguments are
// not even parsed.
TEST_F(Aarch64Names, TheLastArgumentIsParsed) {
  const char *argv[] = {"armv8-a+foo", "armv8.1-a"};
  char *text = const_cast<char *>(aarch64_rewrite_march(2, argv));
  EXPECT_STREQ(text, "armv8.1-a+crc");
  // The rewritten text differs from the argument and is therefore an allocation that the caller
  // must free.
  std::free(text);
  const char *cpus[] = {"bogus", "cortex-a72"};
  text = const_cast<char *>(aarch64_rewrite_mcpu(2, cpus));
  EXPECT_STREQ(text, "armv8-a+crc");
  std::free(text);
  EXPECT_EQ(messages(), "");
}

// The answer is a string: null for no, an empty string for yes. The crc extension alone does not
// count, as "armv8-a+crc" gives null, but "cortex-a53+sve" gives the empty string.
TEST_F(Aarch64Names, NotArmv8Base) {
  struct {
    const char *value;
    bool expected;
  } cases[] = {
      {"armv8.2-a+sve", true}, {"cortex-a53", false},  {"armv8-a+crc", false},
      {"neoverse-n1", true},   {"cortex-a53+sve", true}, {"armv8.1-a", true},
      {"armv8-a", false},      {"cortex-a57.cortex-a53", false},
  };
  for (const auto &c : cases) {
    const char *argv[] = {c.value};
    const char *result = is_host_cpu_not_armv8_base(1, argv);
    EXPECT_EQ(result != nullptr, c.expected) << c.value;
    if (result)
      EXPECT_STREQ(result, "");
  }
  // A null value in the argument list, unlike an empty list, is accepted and gives null.
  const char *missing[] = {nullptr};
  EXPECT_EQ(is_host_cpu_not_armv8_base(1, missing), nullptr);
}

// EXPECT_DEATH matches the child process's standard error, which text sent to the fixture's memory
// stream would not reach.
TEST(Aarch64SpecFunctions, NoArgumentsIsAnInternalError) {
  EXPECT_DEATH(aarch64_rewrite_march(0, nullptr), "internal compiler error");
  EXPECT_DEATH(aarch64_rewrite_mcpu(0, nullptr), "internal compiler error");
  EXPECT_DEATH(is_host_cpu_not_armv8_base(0, nullptr), "internal compiler error");
}

// Parsing stops at the first problem: "+crc+x+no" reports "x" with result 2 and never reaches the
// bare "no". "+n" is too short to be a removal and is looked up as "n", while "+nocrcx" is looked
// up as "crcx".
TEST(Aarch64Parsers, ModifierResults) {
  struct {
    const char *text;
    int result;
    const char *bad_name;
  } cases[] = {
      {"", 0, ""},          {"+crc", 0, ""},        {"+crc+nosve", 0, ""},
      {"+", 1, ""},         {"+no", 1, ""},         {"+crc+", 1, ""},
      {"++crc", 1, ""},     {"+n", 2, "n"},         {"+nocrcx", 2, "crcx"},
      {"+CRC", 2, "CRC"},   {"+crc+x+no", 2, "x"},  {"+no+crc", 1, ""},
  };
  for (const auto &c : cases) {
    aarch64_feature_flags flags{0, 0};
    // A fresh string for each case shows that results 0 and 1 leave the bad name untouched.
    std::string bad;
    EXPECT_EQ(aarch64_apply_extension_modifiers(c.text, &flags, &bad), c.result) << c.text;
    EXPECT_EQ(bad, c.bad_name) << c.text;
  }
}

TEST(Aarch64Parsers, SpecsKeepOutputsOnFailure) {
  // Starting values that no successful parse would store, so that any write on a failing path is
  // noticed.
  int id = -7;
  aarch64_feature_flags flags{1, 2};
  std::string bad;
  EXPECT_EQ(aarch64_parse_arch_spec("armv8-a+foo", &id, &flags, &bad), 2);
  EXPECT_EQ(bad, "foo");
  // Names must match in full: "armv8" is only a prefix of rows, and "armv8-a-" has one byte too
  // many.
  EXPECT_EQ(aarch64_parse_arch_spec("armv8", &id, &flags, &bad), 3);
  EXPECT_EQ(aarch64_parse_arch_spec("armv8-a-", &id, &flags, &bad), 3);
  EXPECT_EQ(aarch64_parse_cpu_spec("+crc", &id, &flags, &bad), 1);
  EXPECT_EQ(id, -7);
  EXPECT_EQ(flags, (aarch64_feature_flags{1, 2}));

  EXPECT_EQ(aarch64_parse_arch_spec("armv9-a+nosve", &id, &flags, &bad), 0);
  EXPECT_EQ(id, AARCH64_ARCH_armv9_a);
  // Removing sve clears sve2 as well, but the architecture's level bit stays.
  EXPECT_FALSE(flags.test(3 + AARCH64_EXT_sve2));
  EXPECT_TRUE(flags.test(AARCH64_LEVEL_9A));

  // A name given more than once is found at its first row.
  EXPECT_EQ(aarch64_parse_cpu_spec("apple-m3", &id, &flags, &bad), 0);
  EXPECT_EQ(id, 76);
  EXPECT_EQ(aarch64_find_cpu("apple-m1", 8)->id, 68);
  // Only the first 8 bytes count, so the trailing 'x' is not seen. The next check shows that the
  // 7-byte prefix matches no row.
  EXPECT_EQ(aarch64_find_cpu("apple-m1x", 8)->id, 68);
  EXPECT_EQ(aarch64_find_cpu("apple-m", 7), nullptr);
}

TEST(Aarch64Tables, EveryNameIsFoundAtItsRow) {
  for (int r = 0; r < AARCH64_EXTENSION_COUNT; r++) {
    const aarch64_extension &e = aarch64_extensions[r];
    // The mask of alias bits in the text builder is computed from this numbering.
    EXPECT_EQ(e.bit, 3 + r);
    // Comparing addresses also proves that no extension name occurs twice, since a second row
    // would be found at the first.
    EXPECT_EQ(aarch64_find_extension(e.name, std::strlen(e.name)), &e) << e.name;
    // The on set holds the extension, the off set too.
    EXPECT_TRUE(e.on.test(e.bit) && e.off.test(e.bit)) << e.name;
  }
  // Loops over the table stop at this null name.
  EXPECT_EQ(aarch64_extensions[AARCH64_EXTENSION_COUNT].name, nullptr);
  for (int r = 0; r < AARCH64_ARCHITECTURE_COUNT; r++) {
    const aarch64_architecture &a = aarch64_architectures[r];
    EXPECT_EQ(a.id, r);
    EXPECT_EQ(aarch64_find_architecture(a.name, std::strlen(a.name)), &a);
  }
  EXPECT_EQ(aarch64_architecture_by_id(AARCH64_NO_ARCHITECTURE)->name, nullptr);
  for (int r = 0; r < AARCH64_CPU_COUNT; r++) {
    const aarch64_cpu &c = aarch64_cpus[r];
    EXPECT_EQ(c.id, r);
    const aarch64_cpu *found = aarch64_find_cpu(c.name, std::strlen(c.name));
    ASSERT_NE(found, nullptr);
    // CPU names may repeat, so the row found can be an earlier one with the same name.
    EXPECT_LE(found->id, r);
    EXPECT_STREQ(found->name, c.name);
    // A CPU has at least its architecture's features.
    EXPECT_TRUE(c.flags.contains(aarch64_architectures[c.architecture_id].flags)) << c.name;
  }
  EXPECT_EQ(aarch64_cpus[AARCH64_CPU_COUNT].id, AARCH64_NO_CPU);
}

// Every CPU set holds what its extensions need, so that its canonical text
// never has a "+no" and rebuilding it from the text gives the same set (apart
// from the bits of the alias names, which only the text carries).
TEST(Aarch64Tables, CanonicalTextRoundTrips) {
  // Collected from the table itself, independently of the list of alias rows that the text builder
  // uses.
  aarch64_feature_flags aliases{0, 0};
  for (const aarch64_extension *e = aarch64_extensions; e->name; e++)
    if (e->is_alias())
      aliases |= e->own();
  for (const aarch64_cpu *c = aarch64_cpus; c->name; c++) {
    // Checks that the set is closed: whatever an included extension needs is included too.
    for (const aarch64_extension *e = aarch64_extensions; e->name; e++)
      if (c->flags.test(e->bit))
        EXPECT_TRUE(c->flags.contains(e->on)) << c->name << " " << e->name;
    std::string text = aarch64_canonical_arch_string(c->architecture_id, c->flags);
    EXPECT_EQ(text.find("+no"), std::string::npos) << c->name << ": " << text;
    int id;
    aarch64_feature_flags flags;
    std::string bad;
    // A fatal check, because a failed parse leaves id and flags without a value.
    ASSERT_EQ(aarch64_parse_arch_spec(text.c_str(), &id, &flags, &bad), 0) << text;
    EXPECT_EQ(id, c->architecture_id);
    // For "thunderx" the text is "armv8-a+crc+crypto"; parsing "+crypto" also sets the alias's own
    // bit, which the CPU's set does not have.
    EXPECT_EQ(flags & ~aliases, c->flags) << c->name << ": " << text;
  }
}

} // namespace
