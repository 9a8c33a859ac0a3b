// The search for separate debug files.
#include "backtrace/debug-file.h"

#include "backtrace/compress/crc32.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Locates a module's separate debug file by building candidate paths and trying to open them, and
// checks an opened file against an expected CRC-32. elf_open_buildid_file derives its one path
// from the build id. elf_find_debuglink_file first follows the module's symbolic links, then hands
// up to three directory choices to elf_open_debug_file. Path buffers come from the state's
// allocator and are released before each function returns, with the same size they were allocated
// with, so only a descriptor or -1 reaches the caller.
constexpr char system_debug_directory[] = "/usr/lib/debug/";
constexpr char buildid_directory[] = "/usr/lib/debug/.build-id/";
constexpr char hex_digits[] = "0123456789abcdef";

// The directory part of NAME: up to and including its last '/', or empty.
size_t directory_length(const char *name) {
  // The slash is kept in the length, so a file name can be appended directly: "/opt/bin/app" gives
  // 9 for "/opt/bin/", and a bare "app" gives 0.
  const char *slash = strrchr(name, '/');
  return slash != nullptr ? static_cast<size_t>(slash - name) + 1 : 0;
}

}  // namespace

int elf_open_buildid_file(trace_state *state, const unsigned char *buildid, size_t buildid_size,
                          trace_error_callback error_callback, void *data) {
  if (buildid_size == 0)
    return -1;
  // The fixed 33 bytes are 25 for the directory, 1 for the slash after the first byte's digits and
  // 7 for ".debug" with its terminator; a 20-byte id needs 73 in all.
  size_t length = 2 * buildid_size + 33;
  char *name = static_cast<char *>(trace_alloc(state, length, error_callback, data));
  if (name == nullptr)
    return -1;
  char *p = name;
  memcpy(p, buildid_directory, sizeof buildid_directory - 1);
  p += sizeof buildid_directory - 1;
  for (size_t i = 0; i < buildid_size; ++i) {
    *p++ = hex_digits[buildid[i] >> 4];
    *p++ = hex_digits[buildid[i] & 0xf];
    // The first byte names a subdirectory: an id starting ab cd ef becomes "ab/cdef".
    if (i == 0)
      *p++ = '/';
  }
  // Seven bytes, so that the terminating null is copied too.
  memcpy(p, ".debug", 7);
  int does_not_exist;
  int descriptor = trace_open_file(name, error_callback, data, &does_not_exist);
  trace_free(state, name, length, error_callback, data);
  return descriptor;
}

int elf_open_debug_file(trace_state *state, const char *part1, size_t part1_length,
                        const char *part2, size_t part2_length, const char *name,
                        size_t name_length, trace_error_callback error_callback, void *data) {
  // The parts are joined as they are, with no separator added, so a directory part must bring its
  // own trailing slash; the extra byte is the terminator.
  size_t length = part1_length + part2_length + name_length + 1;
  char *path = static_cast<char *>(trace_alloc(state, length, error_callback, data));
  if (path == nullptr)
    return -1;
  memcpy(path, part1, part1_length);
  memcpy(path + part1_length, part2, part2_length);
  memcpy(path + part1_length + part2_length, name, name_length);
  path[length - 1] = '\0';
  int does_not_exist;
  int descriptor = trace_open_file(path, error_callback, data, &does_not_exist);
  trace_free(state, path, length, error_callback, data);
  return descriptor;
}

int elf_find_debuglink_file(trace_state *state, const char *module_name, const char *link_name,
                            size_t link_name_length, trace_error_callback error_callback,
                            void *data) {
  // Follows symbolic links, so that the debug file is looked for beside the
  // real file (for "/proc/self/exe", the executable itself).
  const char *name = module_name;
  // Owns the path reached so far, while name points into it; null as long as name is still the
  // caller's string.
  char *resolved = nullptr;
  size_t resolved_size = 0;
  struct stat st;
  while (lstat(name, &st) == 0 && S_ISLNK(st.st_mode)) {
    size_t size = 128;
    char *target = nullptr;
    ssize_t got;
    // readlink cuts a long target short without an error and adds no terminator. A result that
    // fills size - 1 bytes or more is therefore retried in a doubled buffer: 126 bytes are
    // accepted in 128, 127 are not.
    for (;;) {
      target = static_cast<char *>(trace_alloc(state, size, error_callback, data));
      if (target == nullptr)
        break;
      got = readlink(name, target, size);
      if (got < 0 || static_cast<size_t>(got) < size - 1)
        break;
      trace_free(state, target, size, error_callback, data);
      target = nullptr;
      size *= 2;
    }
    // Running out of memory or failing to read the link ends only the resolving; the search goes
    // on with the last path reached.
    if (target == nullptr)
      break;
    if (got < 0) {
      trace_free(state, target, size, error_callback, data);
      break;
    }
    target[got] = '\0';
    char *next = target;
    size_t next_size = size;
    // A relative target counts from the directory of the link: "/usr/bin/app" pointing to
    // "../lib/app" becomes "/usr/bin/../lib/app".
    size_t dir = directory_length(name);
    if (target[0] != '/' && dir > 0) {
      next_size = dir + static_cast<size_t>(got) + 1;
      next = static_cast<char *>(trace_alloc(state, next_size, error_callback, data));
      if (next == nullptr) {
        trace_free(state, target, size, error_callback, data);
        break;
      }
      memcpy(next, name, dir);
      memcpy(next + dir, target, static_cast<size_t>(got) + 1);
      trace_free(state, target, size, error_callback, data);
    }
    // The old path can go only now, because name still pointed into it while the next one was
    // built.
    if (resolved != nullptr)
      trace_free(state, resolved, resolved_size, error_callback, data);
    resolved = next;
    resolved_size = next_size;
    name = resolved;
  }

  // For "/opt/bin/app" and link name "app.debug" the tries are "/opt/bin/app.debug",
  // "/opt/bin/.debug/app.debug" and "/usr/lib/debug//opt/bin/app.debug"; the first that opens
  // wins.
  size_t dir = directory_length(name);
  int descriptor =
      elf_open_debug_file(state, name, dir, "", 0, link_name, link_name_length, error_callback, data);
  if (descriptor < 0)
    descriptor = elf_open_debug_file(state, name, dir, ".debug/", 7, link_name, link_name_length,
                                     error_callback, data);
  if (descriptor < 0)
    descriptor = elf_open_debug_file(state, system_debug_directory,
                                     sizeof system_debug_directory - 1, name, dir, link_name,
                                     link_name_length, error_callback, data);
  if (resolved != nullptr)
    trace_free(state, resolved, resolved_size, error_callback, data);
  return descriptor;
}

int elf_debugfile_crc_matches(int descriptor, uint32_t expected,
                              trace_error_callback error_callback, void *data) {
  struct stat st;
  if (fstat(descriptor, &st) < 0) {
    if (error_callback != nullptr)
      error_callback(data, "fstat", errno);
    return 0;
  }
  // An empty file is compared by the checksum of no bytes, without mapping a view of length 0.
  if (st.st_size <= 0)
    return elf_section_crc32(nullptr, 0) == expected;
  trace_view view;
  // A file that cannot be mapped counts as not matching.
  if (!trace_map_view(descriptor, 0, static_cast<uint64_t>(st.st_size), error_callback, data,
                      &view))
    return 0;
  uint32_t crc =
      elf_section_crc32(static_cast<const unsigned char *>(view.data), static_cast<size_t>(st.st_size));
  trace_unmap_view(&view, error_callback, data);
  return crc == expected;
}
