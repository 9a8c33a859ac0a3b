// Fuzzes the routines that read source bytes: the charset converters, the
// UTF-8 decoders, the display-width walker, UTF-16 columns and the file
// cache's line splitting.  The first byte picks the converter and the tab
// width.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

#include "diagnostics/locations/charset.h"
#include "diagnostics/locations/columns.h"
#include "diagnostics/locations/file-cache.h"
#include "support/scratch.h"

namespace {

const char *const charsets[] = {"UTF-8",    "UTF-16LE", "UTF-16BE", "UTF-32LE",
                                "UTF-32BE", "ISO-8859-1", "UTF-16", "NO-SUCH-CHARSET"};

std::string convert(const char *charset, const unsigned char *in, size_t length, bool *ok) {
  charset_converter c = open_charset_converter(charset);
  conversion_buffer out;
  out.capacity = 16;
  out.data = static_cast<unsigned char *>(malloc(out.capacity));
  *ok = c.convert(c, in, length, out);
  if (out.length > out.capacity)
    abort();
  std::string result(reinterpret_cast<char *>(out.data), out.length);
  free(out.data);
  close_charset_converter(c);
  return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  const char *charset = charsets[data[0] & 7];
  int tab_width = (data[0] >> 3) + 1;
  const unsigned char *in = data + 1;
  size_t length = size - 1;

  bool ok;
  std::string utf8 = convert(charset, in, length, &ok);
  // UTF-16 input that converts is valid UTF-8, and goes back unchanged.
  if (ok && (data[0] & 7) == 1) {
    if (!is_valid_utf8(utf8.data(), utf8.size()))
      abort();
    charset_converter back{convert_utf8_to_utf16, 0, -1, "UTF-8", "UTF-16LE"};
    conversion_buffer out;
    out.capacity = 4;
    out.data = static_cast<unsigned char *>(malloc(out.capacity));
    if (!back.convert(back, reinterpret_cast<const unsigned char *>(utf8.data()), utf8.size(),
                      out) ||
        out.length != length || memcmp(out.data, in, length) != 0)
      abort();
    free(out.data);
  }

  // The decoder consumes exactly what it reports; no byte is wider than a
  // tab or a wide character.
  const unsigned char *p = in;
  size_t left = length;
  while (left > 0) {
    uint32_t c;
    size_t before = left;
    if (decode_utf8_char(&p, &left, &c) != CONV_OK) {
      if (left != before)
        abort();
      p++;
      left--;
    } else if (before - left > 6 || left > before) {
      abort();
    }
  }
  // The strict decoder splits the bytes into characters and maximal
  // subparts that cover them exactly; they are all well formed just when the
  // text is valid UTF-8.  UTF-16 columns grow by one or two units a
  // character and never fall behind the start of a character.
  bool all_well_formed = true;
  for (size_t at = 0; at < length;) {
    uint32_t value;
    bool well_formed;
    size_t step = strict_utf8_char_length(in + at, length - at, &value, &well_formed);
    if (step == 0 || step > 4 || step > length - at || (well_formed && value > 0x10ffff))
      abort();
    all_well_formed = all_well_formed && well_formed;
    at += step;
  }
  if (all_well_formed != is_valid_utf8(reinterpret_cast<const char *>(in), length))
    abort();
  for (size_t column = 1; column <= length + 2; column++) {
    const char *bytes = reinterpret_cast<const char *>(in);
    int start = utf16_column_for_byte(bytes, length, int(column), false);
    int past = utf16_column_for_byte(bytes, length, int(column), true);
    if (start < 1 || start > int(column) || past <= start || past > start + 2)
      abort();
  }
  char_display_rules rules = column_conversion_rules(tab_width);
  const char *text = reinterpret_cast<const char *>(in);
  int widest = tab_width > 2 ? tab_width : 2;
  for (size_t column = 0; column <= length + 2; column++) {
    int d = display_column_for_byte(text, length, int(column), rules);
    if (d < 0 || d > int(column) * widest)
      abort();
  }

  // The file cache splits the same bytes into lines, converted or not.
  std::string path = scratch::pattern("fuzz-charsets");
  int fd = mkstemp(path.data());
  if (fd < 0)
    return 0;
  if (write(fd, in, length) != ssize_t(length)) {
    close(fd);
    unlink(path.c_str());
    return 0;
  }
  close(fd);
  static const char *chosen;
  chosen = (data[0] & 0x40) ? charset : nullptr;
  source_file_cache cache([](const char *) { return chosen; }, data[0] & 0x80);
  size_t total = 0;
  std::vector<std::string> lines;
  for (size_t n = 1; n < 1024; n++) {
    text_span line = cache.read_line_num(path.c_str(), n);
    if (!line.bytes)
      break;
    total += size_t(line.length);
    lines.emplace_back(line.bytes, size_t(line.length));
  }
  if (!chosen && total > length)
    abort();
  // The same lines asked for in an order the input picks, backwards and
  // forwards, through the line records, the ring and the line read last.
  if (lines.size() < 1023)
    for (size_t i = 0; i < length; i++) {
      size_t n = (size_t(in[i]) * 7 + i * 131) % (lines.size() + 2);
      text_span line = cache.read_line_num(path.c_str(), n);
      bool has = n >= 1 && n <= lines.size();
      if (has != (line.bytes != nullptr) ||
          (has && std::string(line.bytes, size_t(line.length)) != lines[n - 1]))
        abort();
    }
  // Each line with its terminator, one after another, is the whole text.
  if (lines.size() < 1023) {
    std::string joined;
    for (size_t n = 1; n <= lines.size(); n++) {
      text_span line = cache.read_line_with_terminator(path.c_str(), n);
      if (!line.bytes)
        abort();
      joined.append(line.bytes, size_t(line.length));
    }
    text_span whole = cache.file_content(path.c_str());
    if (joined != std::string(whole.bytes ? whole.bytes : "", size_t(whole.length)))
      abort();
  }
  cache.read_line_num(path.c_str(), 2);
  cache.read_line_num(path.c_str(), 1);
  cache.file_content(path.c_str());
  unlink(path.c_str());
  return 0;
}
