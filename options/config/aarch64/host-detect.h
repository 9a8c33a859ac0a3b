// Native CPU detection: the answer of "-march=native", "-mcpu=native" and
// "-mtune=native" from the Linux CPU description ("/proc/cpuinfo", or the
// file that VELK_CPUINFO names).  The CPU is identified by its implementer,
// part numbers and variant; the "Features" words decide the extensions.
#pragma once

#include <cstdint>

#include "options/common/config/aarch64/aarch64-feature-flags.h"

constexpr int HOST_EXTENSION_COUNT = 106;
constexpr int HOST_ARCHITECTURE_COUNT = 18;
constexpr int HOST_CPU_COUNT = 117;

struct host_extension {
  const char *name;
  unsigned short bit;
  // Words of a "Features" line, separated by single blanks; a lone "|"
  // separates alternative groups, each of which shows the extension when all
  // its words are present.  Empty: the extension cannot be detected.
  const char *words;
};

struct host_architecture {
  const char *id; // "8A", "8_1A", ... ; null in the terminator row
  const char *name;
  aarch64_feature_flags flags;
};

struct host_cpu {
  const char *name; // null in the terminator row
  const char *architecture_id;
  unsigned implementer;
  // A big.LITTLE pair is BIG * 4096 + LITTLE, each part 12 bits.
  uint32_t part;
  int variant; // -1: any
  aarch64_feature_flags flags;
};

extern const host_extension host_extensions[HOST_EXTENSION_COUNT];
extern const host_architecture host_architectures[HOST_ARCHITECTURE_COUNT + 1];
extern const host_cpu host_cpus[HOST_CPU_COUNT + 1];

// The spec function "local_cpu_detect": ARGV[0] is "arch", "cpu" or "tune";
// returns "-march=NAME+EXTENSIONS", "-mcpu=NAME+EXTENSIONS" or "-mtune=NAME"
// (a new text), or null when the CPU cannot be told, which drops the
// "native" option silently.
const char *host_detect_local_cpu(int argc, const char **argv);

// The position of the first ':' after the first occurrence of KEY in LINE,
// or -1 when the key or the colon is missing.
long find_cpuinfo_field(const char *line, const char *key);
// The hexadecimal number after the first ':' of LINE (leading blanks and a
// "0x" prefix allowed), or -1 when there is no colon or no digit.  A number
// too big for 63 bits saturates.
long long parse_cpuinfo_hex_value(const char *line);
// The row of "generic-armv8-a", or null.
const host_cpu *find_generic_host_cpu();
