#include "options/config/aarch64/host-detect.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "diagnostics/context.h"
#include "options/diagnostics-test-fixture.h"
#include "support/scratch.h"

namespace {

// Detection through VELK_CPUINFO naming a description written by the test.
class HostDetect : public diagnostics_suite {
protected:
  static void SetUpTestSuite() { start_suite("velk"); }
  void SetUp() override {
    std::string name = scratch::pattern("velk-cpuinfo");
    // mkstemp writes the real file name into the buffer, so m_path can be copied only after this
    // call.
    int fd = mkstemp(name.data());
    ASSERT_GE(fd, 0);
    close(fd);
    m_path = name;
    setenv("VELK_CPUINFO", m_path.c_str(), 1);
  }
  void TearDown() override {
    unlink(m_path.c_str());
    // The variable belongs to the whole process, so it is removed lest a later test read a file
    // that is gone.
    unsetenv("VELK_CPUINFO");
  }
  void write(const std::string &text) {
    // Mode "w" truncates, so each call replaces the previous description and one test can go
    // through many.
    FILE *f = std::fopen(m_path.c_str(), "w");
    // A failed assertion returns from this helper only, not from the test that called it.
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  static std::string detect(const char *what) {
    const char *argv[] = {what};
    // The answer is a new text owned by the caller; the const is cast away so that it can be freed
    // below.
    char *result = const_cast<char *>(host_detect_local_cpu(1, argv));
    std::string text = result ? result : "<none>";
    std::free(result);
    return text;
  }
  std::string m_path;
};

// One core block of a description.
std::string core(const char *implementer, const char *variant, const char *part,
                 const char *features) {
  // A null argument leaves its line out, which is how the tests describe missing fields. The
  // processor, BogoMIPS, architecture and revision lines contain none of the keys that detection
  // looks for, so they act as noise it has to skip.
  std::string text = "processor\t: 0\nBogoMIPS\t: 50.00\n";
  if (features)
    text += std::string("Features\t: ") + features + "\n";
  if (implementer)
    text += std::string("CPU implementer\t: ") + implementer + "\n";
  text += "CPU architecture: 8\n";
  if (variant)
    text += std::string("CPU variant\t: ") + variant + "\n";
  if (part)
    text += std::string("CPU part\t: ") + part + "\n";
  text += "CPU revision\t: 4\n\n";
  return text;
}

TEST_F(HostDetect, SingleCore) {
  write(core("0x41", "0x0", "0xd03", "fp asimd crc32"));
  // The word crc32 adds "+crc", while fp and asimd agree with the row's flags and add nothing.
  EXPECT_EQ(detect("cpu"), "-mcpu=cortex-a53+crc");
  EXPECT_EQ(detect("arch"), "-march=armv8-a+crc");
  // Tuning names the CPU alone, whatever the feature words say.
  EXPECT_EQ(detect("tune"), "-mtune=cortex-a53");
  write(core("0x41", "0x0", "0xd03", "fp crc32"));
  // Dropping asimd from the words removes an extension the CPU's row has, which must show as
  // "+nosimd".
  EXPECT_EQ(detect("cpu"), "-mcpu=cortex-a53+crc+nosimd");
}

// Each case states the three answers to one description, since the fallbacks differ. For parts
// 0xd0c and 0xd03 no pair row exists: "arch" looks up 0xd0c alone and gives armv8.2-a, "cpu" falls
// back to generic-armv8-a, and "tune" gives nothing. With variants 0x3 and 0x2 of one part, no
// single variant is known, so the emag row is passed over and xgene1, which takes any variant, is
// chosen.
TEST_F(HostDetect, Answers) {
  struct {
    const char *name;
    std::string description;
    const char *arch, *cpu, *tune;
  } cases[] = {
      // big.LITTLE: the pair's row whichever part comes first; "arch" takes
      // the first part seen.
      {"pair",
       core("0x41", "0x0", "0xd07", "fp asimd crc32") + core("0x41", "0x0", "0xd03", "fp"),
       "-march=armv8-a+crc", "-mcpu=cortex-a57.cortex-a53+crc", "-mtune=cortex-a57.cortex-a53"},
      {"pair reversed",
       core("0x41", "0x0", "0xd03", "fp asimd crc32") + core("0x41", "0x0", "0xd07", "fp"),
       "-march=armv8-a+crc", "-mcpu=cortex-a57.cortex-a53+crc", "-mtune=cortex-a57.cortex-a53"},
      // Parts of two architectures that form no known pair: "arch" follows
      // the part seen first.
      {"first part decides the architecture",
       core("0x41", "0x0", "0xd0c", "fp asimd crc32") + core("0x41", "0x0", "0xd03", "fp"),
       "-march=armv8.2-a+crc+nolse+nordma", "-mcpu=generic-armv8-a+crc", "<none>"},
      {"first part decides the architecture, reversed",
       core("0x41", "0x0", "0xd03", "fp asimd crc32") + core("0x41", "0x0", "0xd0c", "fp"),
       "-march=armv8-a+crc", "-mcpu=generic-armv8-a+crc", "<none>"},
      // An unknown pair: the generic CPU, and nothing to tune for.
      {"unknown pair",
       core("0x41", "0x0", "0xd07", "fp asimd") + core("0x41", "0x0", "0xd05", "fp asimd"),
       "-march=armv8-a", "-mcpu=generic-armv8-a", "<none>"},
      // An unknown part of a known implementer.
      {"unknown part", core("0x41", "0x1", "0xfff", "fp asimd crc32 atomics"),
       "-march=armv8-a+lse+crc", "-mcpu=generic-armv8-a+lse+crc", "<none>"},
      // A row for one variant needs exactly that variant...
      {"variant row", core("0x50", "0x3", "0x000", "fp asimd crc32 aes pmull sha1 sha2"),
       "-march=armv8-a+crc+crypto", "-mcpu=emag+crc", "-mtune=emag"},
      // ...otherwise the row for any variant matches.
      {"variant row of 10", core("0x43", "0xa", "0x0b8", "fp asimd"),
       "-march=armv8.3-a+nolse+nordma+nocrc+nojscvt+nofcma+norcpc+nopauth",
       "-mcpu=thunderx3t110+nolse+nordma+nocrc+nocrypto+nofp16+nojscvt+nofcma+norcpc+nopauth",
       "-mtune=thunderx3t110"},
      {"not the variant of the row", core("0x43", "0x1", "0x0b8", "fp asimd"), "-march=armv8-a",
       "-mcpu=generic-armv8-a", "<none>"},
      {"other variant", core("0x50", "0x2", "0x000", "fp asimd"), "-march=armv8-a",
       "-mcpu=xgene1", "-mtune=xgene1"},
      {"two variants",
       core("0x50", "0x3", "0x000", "fp asimd") + core("0x50", "0x2", "0x000", "fp asimd"),
       "-march=armv8-a", "-mcpu=xgene1", "-mtune=xgene1"},
      {"no variant line", core("0x50", nullptr, "0x000", "fp asimd"), "-march=armv8-a",
       "-mcpu=xgene1", "-mtune=xgene1"},
      // Repeated blocks of one core are one core.
      {"repeated core",
       core("0x41", "0x0", "0xd0c", "fp asimd") + core("0x41", "0x0", "0xd0c", "fp asimd") +
           core("0x41", "0x0", "0xd0c", "fp asimd"),
       "-march=armv8.2-a+nolse+nordma+nocrc",
       "-mcpu=neoverse-n1+nolse+nodotprod+nordma+nocrc+nofp16+norcpc",
       "-mtune=neoverse-n1"},
      // Features missing from the line are removed; undetectable ones
      // ("profile") keep the CPU's state.
      {"neoverse-n1",
       core("0x41", "0x3", "0xd0c",
            "fp asimd evtstrm aes pmull sha1 sha2 crc32 atomics fphp asimdhp cpuid asimdrdm "
            "lrcpc dcpop asimddp ssbs"),
       "-march=armv8.2-a+dotprod+crc+crypto+fp16+rcpc+ssbs",
       "-mcpu=neoverse-n1+crc+crypto+ssbs", "-mtune=neoverse-n1"},
      // A group of alternatives: the streaming form alone shows sve-bitperm;
      // what the streaming extension needs is missing and removed.
      {"alternatives", core("0x41", "0x0", "0xfff", "fp asimd svebitperm"),
       "-march=armv8-a+sve-bitperm", "-mcpu=generic-armv8-a+sve-bitperm", "<none>"},
      {"second alternative", core("0x41", "0x0", "0xfff", "fp asimd smesbitperm"),
       "-march=armv8-a+ssve-bitperm+nofp16+nofcma+nobf16",
       "-mcpu=generic-armv8-a+ssve-bitperm+nofp16+nofcma+nobf16", "<none>"},
      // Only the first "Features" line counts, however long.
      {"long line",
       core("0x41", "0x0", "0xd03", (std::string(5000, 'x') + " fp  \t asimd crc32").c_str()) +
           core("0x41", "0x0", "0xd03", "fp asimd"),
       "-march=armv8-a+crc", "-mcpu=cortex-a53+crc", "-mtune=cortex-a53"},
      // Three distinct parts, or none, give nothing.
      {"three parts",
       core("0x41", "0x0", "0xd07", "fp") + core("0x41", "0x0", "0xd03", "fp") +
           core("0x41", "0x0", "0xd05", "fp"),
       "<none>", "<none>", "<none>"},
      {"no part line", core("0x41", "0x0", nullptr, "fp asimd"), "<none>", "<none>", "<none>"},
      // No implementer, or two different ones, or the unknown one.
      {"no implementer", core(nullptr, "0x0", "0xd03", "fp"), "<none>", "<none>", "<none>"},
      {"two implementers", core("0x41", "0x0", "0xd03", "fp") + core("0x42", "0x0", "0xd03", "fp"),
       "<none>", "<none>", "<none>"},
      {"implementer 0xff", core("0xff", "0x0", "0xd03", "fp"), "<none>", "<none>", "<none>"},
      // Without a "Features" line only tuning can be answered.
      {"no features", core("0x41", "0x0", "0xd03", nullptr), "<none>", "<none>",
       "-mtune=cortex-a53"},
      {"empty file", "", "<none>", "<none>", "<none>"},
  };
  // Each question opens and reads the file afresh, so no state passes from one answer to the next.
  // The case name is printed on failure because the loop gives all cases the same source line.
  for (const auto &c : cases) {
    write(c.description);
    EXPECT_EQ(detect("arch"), c.arch) << c.name;
    EXPECT_EQ(detect("cpu"), c.cpu) << c.name;
    EXPECT_EQ(detect("tune"), c.tune) << c.name;
  }
}

// The CPUs people run, typed from the Arm main ID register assignments
// (implementer, part number) and the -mcpu names they go by, independently
// of the CPU tables: each one, alone or as a big.LITTLE pair, must be told.
TEST_F(HostDetect, KnownCpus) {
  struct known {
    const char *implementer;
    // A row with one part leaves the second pointer null through aggregate initialization, and the
    // loop below tests for that.
    const char *parts[2]; // the second for a big.LITTLE pair
    const char *name;
  };
  // Pairs list the big core first, as the names do; the loop also feeds them in the opposite
  // order.
  const known cpus[] = {
      {"0x41", {"0xd02"}, "cortex-a34"},
      {"0x41", {"0xd03"}, "cortex-a53"},
      {"0x41", {"0xd04"}, "cortex-a35"},
      {"0x41", {"0xd05"}, "cortex-a55"},
      {"0x41", {"0xd06"}, "cortex-a65"},
      {"0x41", {"0xd07"}, "cortex-a57"},
      {"0x41", {"0xd08"}, "cortex-a72"},
      {"0x41", {"0xd09"}, "cortex-a73"},
      {"0x41", {"0xd0a"}, "cortex-a75"},
      {"0x41", {"0xd0b"}, "cortex-a76"},
      {"0x41", {"0xd0c"}, "neoverse-n1"},
      {"0x41", {"0xd0d"}, "cortex-a77"},
      {"0x41", {"0xd0e"}, "cortex-a76ae"},
      {"0x41", {"0xd40"}, "neoverse-v1"},
      {"0x41", {"0xd41"}, "cortex-a78"},
      {"0x41", {"0xd42"}, "cortex-a78ae"},
      {"0x41", {"0xd43"}, "cortex-a65ae"},
      {"0x41", {"0xd44"}, "cortex-x1"},
      {"0x41", {"0xd46"}, "cortex-a510"},
      {"0x41", {"0xd47"}, "cortex-a710"},
      {"0x41", {"0xd48"}, "cortex-x2"},
      {"0x41", {"0xd49"}, "neoverse-n2"},
      {"0x41", {"0xd4a"}, "neoverse-e1"},
      {"0x41", {"0xd4b"}, "cortex-a78c"},
      {"0x41", {"0xd4c"}, "cortex-x1c"},
      {"0x41", {"0xd4d"}, "cortex-a715"},
      {"0x41", {"0xd4e"}, "cortex-x3"},
      {"0x41", {"0xd4f"}, "neoverse-v2"},
      {"0x41", {"0xd80"}, "cortex-a520"},
      {"0x41", {"0xd81"}, "cortex-a720"},
      {"0x41", {"0xd82"}, "cortex-x4"},
      {"0x41", {"0xd83"}, "neoverse-v3ae"},
      {"0x41", {"0xd84"}, "neoverse-v3"},
      {"0x41", {"0xd85"}, "cortex-x925"},
      {"0x41", {"0xd87"}, "cortex-a725"},
      {"0x41", {"0xd8e"}, "neoverse-n3"},
      {"0x41", {"0xd07", "0xd03"}, "cortex-a57.cortex-a53"},
      {"0x41", {"0xd08", "0xd03"}, "cortex-a72.cortex-a53"},
      {"0x41", {"0xd09", "0xd04"}, "cortex-a73.cortex-a35"},
      {"0x41", {"0xd09", "0xd03"}, "cortex-a73.cortex-a53"},
      {"0x41", {"0xd0a", "0xd05"}, "cortex-a75.cortex-a55"},
      {"0x41", {"0xd0b", "0xd05"}, "cortex-a76.cortex-a55"},
      {"0xc0", {"0xac3"}, "ampere1"},
      {"0xc0", {"0xac4"}, "ampere1a"},
      {"0xc0", {"0xac5"}, "ampere1b"},
      {"0x43", {"0x0af"}, "thunderx2t99"},
      {"0x46", {"0x001"}, "a64fx"},
      {"0x48", {"0xd01"}, "tsv110"},
  };
  for (const known &cpu : cpus) {
    // The words are kept to "fp asimd" for every CPU, so newer ones are missing extensions that
    // their rows have and their "-mcpu" answers carry "+no..." changes. Only the name is therefore
    // compared for "-mcpu".
    std::string description = core(cpu.implementer, "0x0", cpu.parts[0], "fp asimd");
    // The second block repeats the implementer, as two different implementers would end detection.
    if (cpu.parts[1])
      description += core(cpu.implementer, "0x0", cpu.parts[1], "fp asimd");
    write(description);
    const std::string where = std::string(cpu.implementer) + " " + cpu.parts[0] +
                              (cpu.parts[1] ? std::string(" ") + cpu.parts[1] : "");
    // Can be compared whole, because a tuning answer has no extension part.
    EXPECT_EQ(detect("tune"), std::string("-mtune=") + cpu.name) << where;
    // The -mcpu answer names the same CPU, then its extension changes.
    const std::string mcpu = detect("cpu");
    const std::string named = std::string("-mcpu=") + cpu.name;
    // The name must be followed by the end or by "+". A prefix test alone would accept
    // "-mcpu=cortex-x1c" where cortex-x1 is expected, or a pair where only its big core is.
    EXPECT_TRUE(mcpu.compare(0, named.size(), named) == 0 &&
                (mcpu.size() == named.size() || mcpu[named.size()] == '+'))
        << where << ": " << mcpu;
    // The pair in the other order is the same pair.
    if (cpu.parts[1]) {
      // For 0xd03 before 0xd07 the lookup has to build 0xd07d03 from the parts in swapped order.
      write(core(cpu.implementer, "0x0", cpu.parts[1], "fp asimd") +
            core(cpu.implementer, "0x0", cpu.parts[0], "fp asimd"));
      EXPECT_EQ(detect("tune"), std::string("-mtune=") + cpu.name) << "reversed " << cpu.name;
    }
  }
}

TEST_F(HostDetect, BadArgumentsAndMissingFile) {
  // A description that would give an answer, so the null results that follow come from the
  // argument and not from the file.
  write(core("0x41", "0x0", "0xd03", "fp asimd crc32"));
  // Only "arch", "cpu" and "tune" are questions; the option's own word "native" is not one.
  EXPECT_EQ(detect("native"), "<none>");
  EXPECT_EQ(detect(""), "<none>");
  const char *missing[] = {nullptr};
  // Called directly, since the helper is for question words and this checks the null pointer
  // itself.
  EXPECT_EQ(host_detect_local_cpu(1, missing), nullptr);
  // The assertion on argc fires before argv is touched. The death test runs the call in a child
  // process, so this test goes on afterwards.
  EXPECT_DEATH(host_detect_local_cpu(0, nullptr), "internal compiler error");
  // m_path itself stays unchanged, so TearDown still removes the file that SetUp created.
  setenv("VELK_CPUINFO", (m_path + ".does-not-exist").c_str(), 1);
  EXPECT_EQ(detect("cpu"), "<none>");
  EXPECT_EQ(detect("tune"), "<none>");
  // A directory opens but cannot be read.
  setenv("VELK_CPUINFO", "/", 1);
  // The first getline fails, which leaves an empty description: no part was recorded, so there is
  // no answer.
  EXPECT_EQ(detect("tune"), "<none>");
}

TEST(HostCpuinfoFields, FindField) {
  // The result is the colon's index, not the key's: "CPU part" fills 0 to 7, the tab is 8 and the
  // colon 9.
  EXPECT_EQ(find_cpuinfo_field("CPU part\t: 0xd03\n", "part"), 9);
  EXPECT_EQ(find_cpuinfo_field("CPU part\n", "part"), -1);
  // A colon in front of the key does not count, as the search for it starts after the key.
  EXPECT_EQ(find_cpuinfo_field("a: CPU part", "part"), -1);
  // "variant" does not contain "part", so the two fields cannot be confused.
  EXPECT_EQ(find_cpuinfo_field("CPU variant: 1", "part"), -1);
}

// Covers the prefix rule and the limits. "0x" and "0xg" give 0, because without a digit after the
// "x" the "0" itself is the number. "zz" and an empty value give -1, as does a line without a
// colon even though it holds a number. The longest value passes the range of long long and must
// stay at LLONG_MAX instead of wrapping to a negative number.
TEST(HostCpuinfoFields, HexValues) {
  struct {
    const char *line;
    long long value;
  } cases[] = {
      {"CPU part\t: 0xd03\n", 0xd03}, {"CPU part: d03", 0xd03}, {"x:\t \t0XAbC", 0xabc},
      {"x: 0x", 0},                   {"x: 0xg", 0},            {"x: zz", -1},
      {"x:", -1},                     {"no colon 0x1", -1},
      {"x: 0x7fffffffffffffffff", LLONG_MAX},
  };
  for (const auto &c : cases)
    EXPECT_EQ(parse_cpuinfo_hex_value(c.line), c.value) << c.line;
}

TEST(HostTables, FollowTheCpuTable) {
  // The arrays have one row more than their counts. The lookup loops stop at this null entry and
  // have no other bound, so it must stay last.
  EXPECT_EQ(host_cpus[HOST_CPU_COUNT].name, nullptr);
  EXPECT_EQ(host_architectures[HOST_ARCHITECTURE_COUNT].id, nullptr);
  const host_cpu *generic = find_generic_host_cpu();
  // Fatal on failure, because the next lines dereference the row.
  ASSERT_NE(generic, nullptr);
  // Detection uses "8A" for "arch" when no row matches and this generic row for "cpu". Equal flags
  // make both fallbacks spell the same changes: an unknown part with crc32 and atomics gives
  // "+lse+crc" after either name.
  EXPECT_STREQ(generic->architecture_id, "8A");
  EXPECT_EQ(generic->flags, host_architectures[0].flags);
}

} // namespace
