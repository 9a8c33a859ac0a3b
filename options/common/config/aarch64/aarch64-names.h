// AArch64 extension, architecture and CPU names: the tables (generated from
// the .def files beside this header), the parsers of "-march=" and "-mcpu="
// values with their "+extension" modifiers, and the builder of the canonical
// "-march=" text the assembler receives.
#pragma once

#include <cstddef>
#include <string>

#include "options/common/config/aarch64/aarch64-feature-flags.h"
#include "options/common/config/aarch64/aarch64-ids.h"

struct string_vec;

constexpr int AARCH64_EXTENSION_COUNT = 106;
constexpr int AARCH64_ARCHITECTURE_COUNT = 18;
constexpr int AARCH64_CPU_COUNT = 117;
// The ids of "no architecture" and "no CPU" (the terminator rows).
constexpr int AARCH64_NO_ARCHITECTURE = AARCH64_ARCHITECTURE_COUNT;
constexpr int AARCH64_NO_CPU = AARCH64_CPU_COUNT;

struct aarch64_extension {
  const char *name;
  unsigned short bit; // the extension's own bit
  // What "+NAME" sets: the extension and everything it needs.
  aarch64_feature_flags on;
  // What "+noNAME" clears: the extension and everything that needs it.
  aarch64_feature_flags off;
  // The own bit and the extension's explicit requirements; kept for
  // completeness, read by nothing here.
  aarch64_feature_flags explicit_on;
  // Nonzero only for the alias names: what the name stands for in canonical
  // text.
  aarch64_feature_flags alias;

  constexpr aarch64_feature_flags own() const { return aarch64_feature_flags::bit(bit); }
  constexpr bool is_alias() const { return !alias.empty(); }
};

struct aarch64_architecture {
  const char *name;
  int id;
  aarch64_feature_flags flags; // closed under the extensions' implied sets
};

struct aarch64_cpu {
  const char *name;
  int id;
  int architecture_id;
  aarch64_feature_flags flags; // the architecture's plus the CPU's extensions, closed
};

// The tables in their published order, each followed by a row with no name.
extern const aarch64_extension aarch64_extensions[AARCH64_EXTENSION_COUNT + 1];
extern const aarch64_architecture aarch64_architectures[AARCH64_ARCHITECTURE_COUNT + 1];
extern const aarch64_cpu aarch64_cpus[AARCH64_CPU_COUNT + 1];
// Row numbers sorted by name (equal names in table order), for binary search.
extern const unsigned char aarch64_extensions_by_name[AARCH64_EXTENSION_COUNT];
extern const unsigned char aarch64_architectures_by_name[AARCH64_ARCHITECTURE_COUNT];
extern const unsigned char aarch64_cpus_by_name[AARCH64_CPU_COUNT];

// Lookups by exact length and bytes; a name given more than once yields its
// first row.  Null when the name is unknown.
const aarch64_extension *aarch64_find_extension(const char *name, size_t length);
const aarch64_architecture *aarch64_find_architecture(const char *name, size_t length);
const aarch64_cpu *aarch64_find_cpu(const char *name, size_t length);
// The row with that id, or the terminator row.
const aarch64_architecture *aarch64_architecture_by_id(int id);

// Results of the parsers.
enum aarch64_parse_result : int {
  AARCH64_PARSE_OK = 0,
  AARCH64_PARSE_MISSING = 1,     // empty name, empty modifier or a bare "no"
  AARCH64_PARSE_BAD_MODIFIER = 2, // unknown extension, named in *BAD_NAME
  AARCH64_PARSE_UNKNOWN = 3,     // unknown architecture or CPU
};

// Applies the modifiers of TEXT ("+name" or "+noname", left to right) to
// *FLAGS.  Returns 0, 1 for an empty modifier or a bare "no", or 2 for an
// unknown extension, whose name is then stored in *BAD_NAME.  On failure
// *FLAGS holds the modifiers applied before the bad one.
int aarch64_apply_extension_modifiers(const char *text, aarch64_feature_flags *flags,
                                      std::string *bad_name);

// "NAME[+modifiers...]": the name up to the first '+' is looked up, its set
// taken and the modifiers applied.  On success stores the id and the set; on
// failure (1 missing name, 2 bad modifier, 3 unknown name) leaves them alone.
int aarch64_parse_arch_spec(const char *text, int *architecture_id,
                            aarch64_feature_flags *flags, std::string *bad_name);
int aarch64_parse_cpu_spec(const char *text, int *cpu_id, aarch64_feature_flags *flags,
                           std::string *bad_name);

// The architecture's name followed by the extension text of FLAGS against
// the architecture's own set.
std::string aarch64_canonical_arch_string(int architecture_id, aarch64_feature_flags flags);

// The modifiers that turn BASE into WANTED: "+name" for every addition, in
// table order, then "+noname" for every removal, in table order; alias names
// ("crypto", "sve2-bitperm", ...) stand for the extensions they cover where
// the whole alias is wanted.
std::string aarch64_get_extension_string_for_isa_flags(aarch64_feature_flags wanted,
                                                       aarch64_feature_flags base);

// Notes "valid arguments are: ..." with the closest candidate as a hint.
void aarch64_report_candidates(const char *text, const string_vec *candidates);
// The same over every extension name.
void aarch64_report_extension_candidates(const char *text);
