// Feeds arbitrary bytes to native detection as the CPU description, and to
// the -march=/-mcpu= parsers and the canonical-text builder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "options/common/config/aarch64/aarch64-names.h"
#include "options/config/aarch64/host-detect.h"
#include "support/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // One scratch file serves every input of the process. It stays empty after a failed mkstemp, so
  // the next input tries again.
  static std::string path;
  if (path.empty()) {
    std::string name = scratch::pattern("velk-cpuinfo-fuzz");
    int fd = mkstemp(name.data());
    if (fd < 0)
      return 0;
    close(fd);
    path = name;
    setenv("VELK_CPUINFO", name.c_str(), 1);
    // Registered after path is constructed, so it runs before path is destroyed at exit.
    std::atexit([] { unlink(path.c_str()); });
  }
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f)
    return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  for (const char *what : {"arch", "cpu", "tune"}) {
    const char *argv[] = {what};
    std::free(const_cast<char *>(host_detect_local_cpu(1, argv)));
  }

  std::string text(reinterpret_cast<const char *>(data), size);
  // The parsers take C strings, so the text ends at the first zero byte; without one, find gives
  // npos and the whole input is kept.
  text = text.substr(0, text.find('\0'));
  int id;
  aarch64_feature_flags flags;
  std::string bad;
  if (aarch64_parse_arch_spec(text.c_str(), &id, &flags, &bad) == 0)
    aarch64_canonical_arch_string(id, flags);
  // The id is used as a table index only after a successful parse.
  if (aarch64_parse_cpu_spec(text.c_str(), &id, &flags, &bad) == 0)
    aarch64_canonical_arch_string(aarch64_cpus[id].architecture_id, flags);
  return 0;
}
