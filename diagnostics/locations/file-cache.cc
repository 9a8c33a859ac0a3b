// The source file cache: slots, lazy chunked reading, line records and
// conversion of other character sets on load.

#include "diagnostics/locations/file-cache.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "diagnostics/locations/charset.h"
#include "diagnostics/diagnostic.h"
#include "support/alloc.h"
#include "support/dump.h"

source_file_cache::source_file_cache(input_charset_fn input_charset, bool skip_byte_order_mark)
    : m_input_charset(input_charset), m_skip_bom(skip_byte_order_mark) {
  for (slot &s : m_slots)
    s.line_records.reserve_exact(line_records_per_slot);
}

source_file_cache::~source_file_cache() {
  for (slot &s : m_slots)
    s.release();
}

void source_file_cache::slot::release() {
  if (fp)
    fclose(fp);
  fp = nullptr;
  free(data ? data - alloc_offset : nullptr);
  data = nullptr;
  free(file_path);
  file_path = nullptr;
  line_records.release();
}

bool source_file_cache::slot::needs_read_p() const {
  return fp && (nb_read == 0 || nb_read == size || start_line_idx + 1 >= nb_read);
}

// Whether the file has grown past what was read of it; called when the
// reading has reached the size last seen.
bool source_file_cache::slot::size_grew() {
  struct stat st;
  uint64_t held = nb_read + size_t(alloc_offset);
  if (fstat(fileno(fp), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) <= held)
    return false;
  known_size = uint64_t(st.st_size);
  return true;
}

bool source_file_cache::slot::maybe_grow() {
  if (!fp || at_end || feof(fp) || ferror(fp))
    return false;
  // The bytes of the file in the buffer, a skipped byte-order mark included.
  size_t held = nb_read + size_t(alloc_offset);
  if (held >= known_size && !size_grew()) {
    at_end = true;
    return false;
  }
  size_t left = size_t(known_size - held);
  if (size == nb_read) {
    // Doubling, but never past the file's size.
    size_t whole = data ? (size + size_t(alloc_offset)) * 2 : 4096;
    if (whole > held + left)
      whole = held + left;
    if (data) {
      char *base = static_cast<char *>(checked_realloc(data - alloc_offset, whole));
      data = base + alloc_offset;
    } else {
      velk_assert_named(nb_read == 0 && alloc_offset == 0, "maybe_grow");
      data = static_cast<char *>(checked_malloc(whole));
    }
    size = whole - size_t(alloc_offset);
  }
  size_t room = size - nb_read;
  size_t got = fread(data + nb_read, 1, room < left ? room : left, fp);
  if (ferror(fp)) {
    error = true;
    return false;
  }
  nb_read += got;
  // Reaching the size seen is the end unless the file grew meanwhile: what
  // is written to it later is not read.
  if (nb_read + size_t(alloc_offset) >= known_size && !size_grew())
    at_end = true;
  return got > 0;
}

void source_file_cache::slot::offset_buffer(long n) {
  velk_assert_named(n < 0 ? alloc_offset + n >= 0 : size_t(n) <= size, "offset_buffer");
  velk_assert_named(data, "offset_buffer");
  data += n;
  alloc_offset += int(n);
  size -= size_t(n);
}

void source_file_cache::slot::record_line(size_t start, size_t end) {
  uint64_t k = line_num;
  if (line_records.is_empty()) {
    if (k >= 100)
      line_records.push({k, start, end});
  } else {
    uint64_t last = line_records.last().line_num;
    if (k > last) {
      unsigned count = line_records.length();
      uint64_t spacing = count == 1 ? 1 : last - line_records[count - 2].line_num;
      uint64_t limit = k / 100;
      if (count == limit) {
        spacing *= 2;
        if (k - last >= spacing) {
          unsigned kept = 0;
          for (unsigned i = 1; i < count; i += 2)
            line_records[kept++] = line_records[i];
          line_records.truncate(kept);
        }
      }
      if (!(line_records.length() >= limit || k - last < spacing))
        line_records.push({k, start, end});
    }
  }
  if (ring_head != ring_tail && ring[ring_head].line_num != k - 1)
    return;
  ring_head = (ring_head + 1) % ring_size;
  if (ring_head == ring_tail)
    ring_tail = (ring_tail + 1) % ring_size;
  ring[ring_head] = {k, start, end};
}

bool source_file_cache::slot::get_next_line(const char **line, size_t *length) {
  if (error)
    return false;
  if (fp && needs_read_p())
    maybe_grow();
  if (error || start_line_idx >= nb_read)
    return false;
  size_t line_end, next;
  for (;;) {
    const char *start = data + start_line_idx;
    size_t left = nb_read - start_line_idx;
    const char *p = start;
    const char *end = start + left;
    while (p < end && *p != '\n' && *p != '\r')
      p++;
    bytes_scanned += uint64_t(p - start) + (p < end);
    if (p < end && *p == '\n') {
      line_end = size_t(p - data);
      next = line_end + 1;
      missing_trailing_newline = false;
      break;
    }
    if (p < end - 1) {
      // A carriage return with more after it; before a newline it stays in
      // the line's text.
      if (p[1] == '\n') {
        line_end = size_t(p - data) + 1;
        next = line_end + 1;
      } else {
        line_end = size_t(p - data);
        next = line_end + 1;
      }
      missing_trailing_newline = false;
      break;
    }
    if (fp && maybe_grow())
      continue;
    if (error)
      return false;
    line_end = nb_read;
    if (p < end && *p == '\r') {
      line_end = nb_read - 1;
      missing_trailing_newline = false;
    } else {
      missing_trailing_newline = true;
    }
    next = nb_read;
    break;
  }
  line_num++;
  *line = data + start_line_idx;
  *length = line_end - start_line_idx;
  record_line(start_line_idx, line_end);
  last_read = {line_num, start_line_idx, line_end};
  start_line_idx = next;
  return true;
}

// The last line record of a line below N, found by halving: the records are
// sorted by line.
const source_file_cache::line_record *
source_file_cache::slot::nearest_record_below(size_t n) const {
  unsigned low = 0, high = line_records.length();
  while (low < high) {
    unsigned mid = low + (high - low) / 2;
    if (line_records[mid].line_num < n)
      low = mid + 1;
    else
      high = mid;
  }
  return low ? &line_records[low - 1] : nullptr;
}

text_span source_file_cache::slot::read_line_num(size_t n) {
  if (ring_head != ring_tail && ring[ring_tail].line_num <= n && n <= ring[ring_head].line_num) {
    const line_record &r = ring[(ring_head + n - ring[ring_head].line_num) % ring_size];
    velk_assert_named(r.line_num == n, "read_line_num");
    return {data + r.start, int32_t(r.end - r.start)};
  }
  if (n && last_read.line_num == n)
    return {data + last_read.start, int32_t(last_read.end - last_read.start)};
  // Restart from the nearest known line start below N, in either direction:
  // the line records, and the ring's newest line, which is the furthest line
  // scanned (the scan goes on from there when N lies beyond it).
  const line_record *found = nearest_record_below(n);
  if (ring_head != ring_tail && ring[ring_head].line_num < n &&
      (!found || ring[ring_head].line_num > found->line_num))
    found = &ring[ring_head];
  if (n <= line_num) {
    if (found) {
      velk_assert_named(found->line_num < line_num, "read_line_num");
      start_line_idx = found->start;
      line_num = found->line_num - 1;
    } else {
      start_line_idx = 0;
      line_num = 0;
    }
  } else if (found && found->line_num > line_num + 1) {
    start_line_idx = found->start;
    line_num = found->line_num - 1;
  }
  const char *line = nullptr;
  size_t length = 0;
  while (line_num < n - 1)
    if (!get_next_line(&line, &length))
      return {nullptr, 0};
  if (!get_next_line(&line, &length))
    return {nullptr, 0};
  return {line, int32_t(length)};
}

void source_file_cache::slot::reset(const char *path, FILE *stream, uint64_t file_size,
                                    unsigned count) {
  free(file_path);
  file_path = checked_strdup(path);
  if (fp)
    fclose(fp);
  fp = stream;
  error = false;
  if (data && alloc_offset) {
    data -= alloc_offset;
    size += size_t(alloc_offset);
  }
  alloc_offset = 0;
  // The buffer is kept for the next file unless it is much larger than the
  // file needs.
  if (data && size > file_size + 4096) {
    free(data);
    data = nullptr;
    size = 0;
  }
  known_size = file_size;
  at_end = false;
  nb_read = start_line_idx = line_num = 0;
  line_records.truncate(0);
  ring_head = ring_tail = 0;
  ring[0] = {0, 0, 0};
  last_read = {0, 0, 0};
  use_count = count;
  missing_trailing_newline = true;
}

// Reads the whole file from the slot's stream, converts it to UTF-8 and
// makes it the slot's data.  The stream was opened on a regular file and
// nothing was read from it yet.
bool source_file_cache::slot::load_converted(const char *charset) {
  int fd = fileno(fp);
  free(data ? data - alloc_offset : nullptr);
  data = nullptr;
  size = nb_read = 0;
  alloc_offset = 0;

  size_t capacity = size_t(known_size) + 16;
  size_t length = 0;
  unsigned char *buffer = static_cast<unsigned char *>(checked_malloc(capacity));
  bool ok = true;
  while (length < size_t(known_size)) {
    ssize_t got = read(fd, buffer + length, size_t(known_size) - length);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      ok = false;
    if (got <= 0)
      break;
    length += size_t(got);
  }
  fclose(fp);
  fp = nullptr;
  if (!ok) {
    free(buffer);
    return false;
  }

  charset_converter converter = open_charset_converter(charset);
  conversion_buffer out;
  if (converter.convert == copy_without_conversion) {
    out.data = buffer;
    out.capacity = capacity;
    out.length = length;
  } else {
    out.capacity = length > 65536 ? length : 65536;
    out.data = static_cast<unsigned char *>(checked_malloc(out.capacity));
    ok = converter.convert(converter, buffer, length, out);
    free(buffer);
    close_charset_converter(converter);
    if (!ok) {
      free(out.data);
      return false;
    }
  }
  if (out.length + 4096 < out.capacity || out.capacity < out.length + 16) {
    out.capacity = out.length + 16;
    out.data = static_cast<unsigned char *>(checked_realloc(out.data, out.capacity));
  }
  memset(out.data + out.length, 0, 16);
  out.data[out.length] = out.length && out.data[out.length - 1] == '\r' ? '\r' : '\n';
  data = reinterpret_cast<char *>(out.data);
  size = nb_read = out.length;
  if (out.length > 2 && memcmp(data, "\xef\xbb\xbf", 3) == 0) {
    data += 3;
    alloc_offset = 3;
    size = nb_read = out.length - 3;
  }
  return true;
}

// Opens FILE for quoting, with its size.  Only a regular file is read: a
// FIFO, a device or a directory may block, never end, or act on being opened
// or read.  The type is checked before opening, so that no device is opened,
// and again on what was opened, in case the name was changed in between; the
// opening does not wait for a writer of a FIFO that took the name meanwhile
// (and not waiting has no effect on reading a regular file).
static FILE *open_regular_file(const char *file, uint64_t *size) {
  struct stat st;
  if (stat(file, &st) != 0 || !S_ISREG(st.st_mode))
    return nullptr;
  int fd = open(file, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return nullptr;
  FILE *stream = nullptr;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    stream = fdopen(fd, "r");
  if (!stream) {
    close(fd);
    return nullptr;
  }
  *size = uint64_t(st.st_size);
  return stream;
}

source_file_cache::slot *source_file_cache::lookup_file(const char *file) {
  velk_assert_named(file, "lookup_file");
  slot *found = nullptr;
  for (slot &s : m_slots)
    if (s.file_path && strcmp(s.file_path, file) == 0) {
      s.use_count++;
      found = &s;
    }
  if (found) {
    found->use_count++;
    return found;
  }
  uint64_t file_size;
  FILE *stream = open_regular_file(file, &file_size);
  if (!stream)
    return nullptr;
  int candidate = 0;
  unsigned highest = m_slots[0].use_count;
  for (int i = 1; i < num_slots; i++) {
    const slot &s = m_slots[i];
    if (s.use_count > highest)
      highest = s.use_count;
    if (!s.file_path) {
      if (m_slots[candidate].file_path)
        candidate = i;
      break;
    }
    if (s.use_count < m_slots[candidate].use_count)
      candidate = i;
  }
  slot &s = m_slots[candidate];
  s.reset(file, stream, file_size, highest + 1);
  const char *charset = m_input_charset ? m_input_charset(file) : nullptr;
  if (charset) {
    if (!s.load_converted(charset))
      return nullptr;
  } else if (m_skip_bom) {
    s.maybe_grow();
    if (s.nb_read > 2 && memcmp(s.data, "\xef\xbb\xbf", 3) == 0) {
      s.offset_buffer(3);
      s.nb_read -= 3;
    }
  }
  return &s;
}

// The slot to read line N of FILE from; null for line 0, a null name or a
// file that cannot be read.
source_file_cache::slot *source_file_cache::slot_for_line(const char *file, size_t n) {
  return n == 0 || !file ? nullptr : lookup_file(file);
}

text_span source_file_cache::read_line_num(const char *file, size_t n) {
  slot *s = slot_for_line(file, n);
  return s ? s->read_line_num(n) : text_span{nullptr, 0};
}

text_span source_file_cache::read_line_with_terminator(const char *file, size_t n) {
  slot *s = slot_for_line(file, n);
  text_span text = s ? s->read_line_num(n) : text_span{nullptr, 0};
  // The byte after a line's text is its terminator, when the line has one:
  // a line that runs to the end of the data has none.
  if (text.bytes && size_t(text.bytes - s->data) + size_t(text.length) < s->nb_read)
    text.length++;
  return text;
}

text_span source_file_cache::file_content(const char *file) {
  slot *s = lookup_file(file);
  if (!s)
    return {nullptr, 0};
  const char *line;
  size_t length;
  while (s->get_next_line(&line, &length)) {
  }
  return {s->data, int32_t(s->nb_read)};
}

bool source_file_cache::missing_trailing_newline_p(const char *file) {
  velk_assert_named(file, "missing_trailing_newline_p");
  slot *s = lookup_file(file);
  return s ? s->missing_trailing_newline : false;
}

void source_file_cache::slot::dump(FILE *out, int indent) const {
  if (!file_path) {
    dump_indent(out, indent);
    fputs("(unused)\n", out);
    return;
  }
  dump_string_field(out, indent, "file_path", file_path);
  dump_indent(out, indent);
  fprintf(out, "fp: %p\n", static_cast<void *>(fp));
  dump_bool_field(out, indent, "needs_read_p", needs_read_p());
  dump_bool_field(out, indent, "needs_grow_p", needs_grow_p());
  dump_indent(out, indent);
  fprintf(out, "%s: %u\n", "use_count", use_count);
  dump_long_field(out, indent, "size", long(size));
  dump_long_field(out, indent, "nb_read", long(nb_read));
  dump_long_field(out, indent, "start_line_idx", long(start_line_idx));
  dump_long_field(out, indent, "line_num", long(line_num));
  dump_bool_field(out, indent, "missing_trailing_newline", missing_trailing_newline);
  dump_indent(out, indent);
  fprintf(out, "line records (%i):\n", int(line_records.length()));
  for (unsigned i = 0; i < line_records.length(); i++) {
    dump_indent(out, indent);
    fprintf(out, "[%i]: line %ld: byte offsets: %ld-%ld\n", int(i),
            long(line_records[i].line_num), long(line_records[i].start),
            long(line_records[i].end));
  }
}

void source_file_cache::dump(FILE *out, int indent) const {
  for (int i = 0; i < num_slots; i++) {
    dump_indent(out, indent);
    fprintf(out, "slot[%i]:\n", i);
    m_slots[i].dump(out, indent + 2);
  }
}
