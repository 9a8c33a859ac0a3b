// The source file cache, the charset converters and the UTF-8 routines.

#include "diagnostics/locations/file-cache.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "diagnostics/locations/charset.h"
#include "support/scratch.h"

namespace {

class FileCacheTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = scratch::pattern("file-cache-test");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
  }
  void TearDown() override {
    std::string command = "rm -rf '" + m_dir + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }
  std::string write(const std::string &name, const std::string &content) {
    std::string path = m_dir + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
    return path;
  }
  static std::string line(source_file_cache &cache, const std::string &path, size_t n) {
    text_span span = cache.read_line_num(path.c_str(), n);
    return span.bytes ? std::string(span.bytes, size_t(span.length)) : "<none>";
  }
  std::string m_dir;
};

TEST_F(FileCacheTest, LineEnds) {
  source_file_cache cache;
  std::string crlf = write("crlf", "a\r\nb");
  EXPECT_EQ(line(cache, crlf, 1), "a\r");
  EXPECT_EQ(line(cache, crlf, 2), "b");
  EXPECT_EQ(line(cache, crlf, 3), "<none>");
  EXPECT_TRUE(cache.missing_trailing_newline_p(crlf.c_str()));
  std::string cr = write("cr", "a\rb\r");
  EXPECT_EQ(line(cache, cr, 1), "a");
  EXPECT_EQ(line(cache, cr, 2), "b");
  EXPECT_EQ(line(cache, cr, 3), "<none>");
  EXPECT_FALSE(cache.missing_trailing_newline_p(cr.c_str()));
  text_span whole = cache.file_content(crlf.c_str());
  EXPECT_EQ(std::string(whole.bytes, size_t(whole.length)), "a\r\nb");
  std::string empty = write("empty", "");
  EXPECT_EQ(line(cache, empty, 1), "<none>");
  std::string blank = write("blank", "\n\nx\n");
  EXPECT_EQ(line(cache, blank, 1), "");
  EXPECT_EQ(line(cache, blank, 3), "x");
  EXPECT_EQ(line(cache, blank, 0), "<none>");
  EXPECT_EQ(cache.read_line_num(nullptr, 1).bytes, nullptr);
}

// Each line with its terminator, one after another, gives back the file:
// newlines, lone carriage returns (one ending the file too), CR LF pairs and
// a last line without an end, read from a stream and loaded whole.
TEST_F(FileCacheTest, LinesWithTheirTerminators) {
  const char *contents[] = {"a\nb", "a\rb\r", "a\r\nb\r\n", "a\r\r\nb\rc\n", "\r", "\n\r\n", "x"};
  for (bool whole : {false, true}) {
    source_file_cache cache(whole ? [](const char *) { return "UTF-8"; } : nullptr);
    int i = 0;
    for (const char *content : contents) {
      std::string path = write("t" + std::to_string(i++), content);
      std::string joined;
      size_t n = 1;
      for (;; n++) {
        text_span span = cache.read_line_with_terminator(path.c_str(), n);
        if (!span.bytes)
          break;
        joined.append(span.bytes, size_t(span.length));
      }
      EXPECT_EQ(joined, content) << whole;
      EXPECT_EQ(line(cache, path, n), "<none>");
    }
  }
}

TEST_F(FileCacheTest, LineRecordsAndRing) {
  std::string text;
  for (int i = 1; i <= 1000; i++)
    text += "line " + std::to_string(i) + "\n";
  std::string path = write("thousand", text);
  source_file_cache cache;
  EXPECT_EQ(line(cache, path, 1000), "line 1000");
  const source_file_cache::slot &s = cache.get_slot(0);
  std::vector<uint64_t> records;
  for (const auto &r : s.line_records)
    records.push_back(r.line_num);
  EXPECT_EQ(records, (std::vector<uint64_t>{260, 380, 500, 620, 740, 860, 980}));
  EXPECT_EQ(s.ring[s.ring_tail].line_num, 745u);
  EXPECT_EQ(s.ring[s.ring_head].line_num, 1000u);
  // From the ring: no scanning.
  EXPECT_EQ(line(cache, path, 900), "line 900");
  EXPECT_EQ(s.line_num, 1000u);
  // Restarting at the record of line 260.
  EXPECT_EQ(line(cache, path, 300), "line 300");
  EXPECT_EQ(s.line_num, 300u);
  EXPECT_EQ(line(cache, path, 50), "line 50");
  EXPECT_EQ(s.line_num, 50u);
}

TEST_F(FileCacheTest, LinesInAnyOrder) {
  std::string text;
  for (int i = 1; i <= 3000; i++)
    text += std::string(size_t(i % 37), 'x') + std::to_string(i) + (i % 5 ? "\n" : "\r\n");
  std::string path = write("many", text);
  source_file_cache cache;
  std::mt19937 random(3);
  for (int round = 0; round < 3000; round++) {
    int n = int(random() % 3002) + 1;
    std::string want = n > 3000 ? "<none>"
                                : std::string(size_t(n % 37), 'x') + std::to_string(n) +
                                      (n % 5 ? "" : "\r");
    ASSERT_EQ(line(cache, path, size_t(n)), want) << "line " << n;
  }
}

// Requests in any order cost about the same: a jump forwards restarts from
// the nearest line record as a jump backwards does, instead of scanning on
// from wherever the last request left off, and the line read last is kept.
TEST_F(FileCacheTest, JumpsInBothDirectionsUseTheLineRecords) {
  const size_t lines = 100000;
  std::string text;
  for (size_t i = 1; i <= lines; i++)
    text += "line " + std::to_string(i) + "\n";
  std::string path = write("jumps", text);
  source_file_cache cache;
  EXPECT_EQ(line(cache, path, lines), "line 100000");
  const source_file_cache::slot &s = cache.get_slot(0);
  EXPECT_EQ(s.bytes_scanned, text.size());
  // The widest gap between line records, and the widest line (12 bytes with
  // its newline), bound what one request may look at.
  uint64_t gap = s.line_records[0].line_num;
  for (unsigned i = 1; i < s.line_records.length(); i++)
    gap = std::max(gap, s.line_records[i].line_num - s.line_records[i - 1].line_num);
  ASSERT_LT(gap, 1000u);
  const uint64_t per_request = (gap + 1) * 12;
  std::mt19937 random(5);
  std::vector<size_t> wanted;
  for (int i = 0; i < 2000; i++)
    wanted.push_back(size_t(random() % lines) + 1);
  // Backwards to the start, then far forwards, then anywhere.
  wanted.insert(wanted.begin(), {10, 90000, 20, 99000, 50000, 50001, 99990});
  for (size_t n : wanted) {
    uint64_t before = s.bytes_scanned;
    ASSERT_EQ(line(cache, path, n), "line " + std::to_string(n));
    ASSERT_LE(s.bytes_scanned - before, per_request) << "line " << n;
    // Asking again for the line just read costs nothing, wherever it is.
    before = s.bytes_scanned;
    ASSERT_EQ(line(cache, path, n), "line " + std::to_string(n));
    ASSERT_EQ(s.bytes_scanned, before) << "line " << n;
  }
  // A request past the last line scanned goes on from the furthest line
  // scanned.
  std::string longer = write("longer", text);
  source_file_cache partial;
  EXPECT_EQ(line(partial, longer, 60000), "line 60000");
  EXPECT_EQ(line(partial, longer, 5), "line 5");
  const source_file_cache::slot &p = partial.get_slot(0);
  uint64_t before = p.bytes_scanned;
  EXPECT_EQ(line(partial, longer, 60010), "line 60010");
  EXPECT_LE(p.bytes_scanned - before, 11u * 12);
  EXPECT_EQ(line(partial, longer, lines + 1), "<none>");
  EXPECT_LE(p.bytes_scanned - before, uint64_t(text.size()) - text.find("line 60000\n"));
}

// Only regular files are read: a device that never ends, a link to one, a
// FIFO with no writer, a device of random bytes and a directory give no
// lines, and none of them blocks or fills memory.  (The alarm turns a hang
// into a failure.)
TEST_F(FileCacheTest, OnlyRegularFilesAreRead) {
  std::string link = m_dir + "/zero-link";
  ASSERT_EQ(symlink("/dev/zero", link.c_str()), 0);
  std::string fifo = m_dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string plain = write("plain", "x\n");
  alarm(20);
  for (const char *charset : {static_cast<const char *>(nullptr), "UTF-16LE"}) {
    static const char *chosen;
    chosen = charset;
    source_file_cache cache([](const char *) { return chosen; });
    for (const std::string &special :
         {std::string("/dev/zero"), link, fifo, std::string("/dev/urandom"), m_dir}) {
      ASSERT_EQ(cache.lookup_file(special.c_str()), nullptr) << special;
      EXPECT_EQ(line(cache, special, 1), "<none>") << special;
      EXPECT_EQ(cache.file_content(special.c_str()).bytes, nullptr) << special;
    }
    EXPECT_NE(cache.lookup_file(plain.c_str()), nullptr);
  }
  alarm(0);
}

// A regular file costs its size in buffer, not the next power of two, and a
// slot's buffer much larger than its next file is not kept for it.
TEST_F(FileCacheTest, BufferNoLargerThanTheFile) {
  std::string text;
  for (int i = 0; i < 1000; i++)
    text += "0123456789\n";
  text += "last";
  std::string path = write("sized", text);
  source_file_cache cache;
  EXPECT_EQ(line(cache, path, 1001), "last");
  const source_file_cache::slot &s = cache.get_slot(0);
  EXPECT_LE(s.size + size_t(s.alloc_offset), text.size());
  std::string bom = write("bom", "\xef\xbb\xbf" + text);
  source_file_cache skipping(nullptr, true);
  EXPECT_EQ(line(skipping, bom, 1001), "last");
  const source_file_cache::slot &b = skipping.get_slot(0);
  EXPECT_LE(b.size + size_t(b.alloc_offset), text.size() + 3);
  // Sixteen small files, then a seventeenth takes the big one's slot.
  for (int i = 1; i <= 16; i++)
    EXPECT_EQ(line(cache, write("s" + std::to_string(i), "small\n"), 1), "small");
  EXPECT_EQ(cache.get_slot(0).file_path, m_dir + "/s16");
  EXPECT_LE(cache.get_slot(0).size, 6u + 4096);
}

TEST_F(FileCacheTest, EvictionByUseCount) {
  source_file_cache cache;
  std::vector<std::string> paths;
  for (int i = 0; i < 18; i++)
    paths.push_back(write("f" + std::to_string(i), "file " + std::to_string(i) + "\n"));
  for (int i = 0; i < 16; i++)
    EXPECT_EQ(line(cache, paths[size_t(i)], 1), "file " + std::to_string(i));
  for (int i = 0; i < 16; i++)
    EXPECT_EQ(cache.get_slot(i).file_path, paths[size_t(i)]);
  // A hit raises the count by two: file 0 is no longer the least used.
  unsigned before = cache.get_slot(0).use_count;
  EXPECT_EQ(line(cache, paths[0], 1), "file 0");
  EXPECT_EQ(cache.get_slot(0).use_count, before + 2);
  EXPECT_EQ(line(cache, paths[16], 1), "file 16");
  EXPECT_EQ(cache.get_slot(1).file_path, paths[16]);
  // The slot just loaded is not the next victim: file 0 (hit once) and
  // file 2 now have the smallest count, and the first of them goes.
  EXPECT_EQ(line(cache, paths[17], 1), "file 17");
  EXPECT_EQ(cache.get_slot(0).file_path, paths[17]);
  EXPECT_EQ(cache.get_slot(1).file_path, paths[16]);
  EXPECT_EQ(line(cache, paths[1], 1), "file 1");
  EXPECT_EQ(cache.get_slot(2).file_path, paths[1]);
}

TEST_F(FileCacheTest, GrowingAndVanishingFiles) {
  source_file_cache cache;
  std::string big(5000, 'a');
  std::string path = write("grow", big + "\nsecond\n");
  EXPECT_EQ(line(cache, path, 1).size(), 5000u);
  // Read as far as the end once: what is appended later is not seen.
  EXPECT_EQ(line(cache, path, 2), "second");
  FILE *f = fopen(path.c_str(), "a");
  fputs("third\n", f);
  fclose(f);
  EXPECT_EQ(line(cache, path, 3), "<none>");
  // A file read only in part sees what was appended past the part.
  std::string path2 = write("grow2", "one\n" + big + "\n");
  EXPECT_EQ(line(cache, path2, 1), "one");
  f = fopen(path2.c_str(), "a");
  fputs("appended\n", f);
  fclose(f);
  EXPECT_EQ(line(cache, path2, 3), "appended");
  // A vanished file keeps what the cache holds and its open stream.
  std::string gone = write("gone", "kept\n" + big + "\nlast\n");
  EXPECT_EQ(line(cache, gone, 1), "kept");
  unlink(gone.c_str());
  EXPECT_EQ(line(cache, gone, 3), "last");
  source_file_cache fresh;
  EXPECT_EQ(line(fresh, gone, 1), "<none>");
}

TEST_F(FileCacheTest, FilesThatCannotBeRead) {
  source_file_cache cache;
  EXPECT_EQ(cache.lookup_file((m_dir + "/missing").c_str()), nullptr);
  std::string plain = write("plain", "x\n");
  EXPECT_EQ(cache.lookup_file((plain + "/under").c_str()), nullptr);
  // A file that opens but cannot be read, even by the super-user.
  EXPECT_EQ(line(cache, "/proc/self/mem", 1), "<none>");
  // A directory opens but yields no line.
  EXPECT_EQ(line(cache, m_dir, 1), "<none>");
  EXPECT_EQ(line(cache, plain, 1), "x");
  // Converted loads refuse a directory outright.
  source_file_cache converting([](const char *) { return "UTF-16LE"; });
  EXPECT_EQ(converting.lookup_file(m_dir.c_str()), nullptr);
  EXPECT_EQ(line(converting, m_dir, 1), "<none>");
}

TEST_F(FileCacheTest, ConvertedLoads) {
  std::string u16 = write("u16", std::string("\xff\xfe" "a\0\r\0\n\0=\0\x3d\xd8\x00\xde", 14));
  source_file_cache cache([](const char *) { return "utf-16le"; });
  EXPECT_EQ(line(cache, u16, 1), "a\r");
  EXPECT_EQ(line(cache, u16, 2), "=\xf0\x9f\x98\x80");
  EXPECT_TRUE(cache.missing_trailing_newline_p(u16.c_str()));
  // A conversion error leaves the file without lines.
  std::string bad = write("bad", std::string("a\0\x00\xdc", 4));
  EXPECT_EQ(line(cache, bad, 1), "<none>");
  // The byte-order mark of a file read as it is.
  std::string bom = write("bom", "\xef\xbb\xbfx\ny\n");
  source_file_cache skipping(nullptr, true);
  EXPECT_EQ(line(skipping, bom, 1), "x");
  source_file_cache keeping;
  EXPECT_EQ(line(keeping, bom, 1), "\xef\xbb\xbfx");
  // A file of the mark alone is an empty file once the mark is gone; the first
  // two bytes of a mark are no mark. The same holds after a conversion.
  std::string only = write("only-bom", "\xef\xbb\xbf");
  EXPECT_EQ(line(skipping, write("empty", ""), 1), "<none>");
  EXPECT_EQ(line(skipping, only, 1), "<none>");
  EXPECT_EQ(line(keeping, only, 1), "\xef\xbb\xbf");
  std::string part = write("part-bom", "\xef\xbb");
  EXPECT_EQ(line(skipping, part, 1), "\xef\xbb");
  source_file_cache utf8([](const char *) { return "utf-8"; });
  EXPECT_EQ(line(utf8, only, 1), "<none>");
}

TEST_F(FileCacheTest, Dump) {
  source_file_cache cache;
  std::string path = write("d", "one\ntwo\n");
  line(cache, path, 2);
  char *text = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&text, &size);
  cache.get_slot(0).dump(out, 2);
  cache.get_slot(1).dump(out, 2);
  fclose(out);
  std::string dump(text, size);
  free(text);
  EXPECT_NE(dump.find("  file_path: " + path + "\n"), std::string::npos);
  EXPECT_NE(dump.find("  use_count: 1\n"), std::string::npos);
  EXPECT_NE(dump.find("  nb_read: 8\n  start_line_idx: 8\n  line_num: 2\n"
                      "  missing_trailing_newline: false\n  line records (0):\n"),
            std::string::npos);
  EXPECT_NE(dump.find("  (unused)\n"), std::string::npos);
}

TEST(CharsetTest, DecodeUtf8) {
  struct {
    const char *bytes;
    size_t length;
    int status;
    uint32_t code_point;
  } rows[] = {
      {"A", 1, CONV_OK, 'A'},
      {"\xc3\xa9", 2, CONV_OK, 0xe9},
      {"\xf0\x9f\x98\x80", 4, CONV_OK, 0x1f600},
      {"\xc0\x80", 2, CONV_ILLEGAL, 0},
      {"\xed\xa0\x80", 3, CONV_ILLEGAL, 0},
      {"\xe2\x82", 2, CONV_INCOMPLETE, 0},
      {"", 0, CONV_INCOMPLETE, 0},
      {"\xff", 1, CONV_ILLEGAL, 0},
      {"\xe2\x28\xa1", 3, CONV_ILLEGAL, 0},
      {"\xf8\x88\x80\x80\x80", 5, CONV_OK, 0x200000},
      {"\xfc\x84\x80\x80\x80\x80", 6, CONV_OK, 0x4000000},
      {"\xf8\x80\x80\x80\x80", 5, CONV_ILLEGAL, 0},
  };
  for (const auto &row : rows) {
    auto *p = reinterpret_cast<const unsigned char *>(row.bytes);
    size_t left = row.length;
    uint32_t c = 0;
    EXPECT_EQ(decode_utf8_char(&p, &left, &c), row.status) << row.length;
    if (row.status == CONV_OK) {
      EXPECT_EQ(c, row.code_point);
      EXPECT_EQ(left, 0u);
    } else {
      EXPECT_EQ(left, row.length);
    }
  }
  EXPECT_TRUE(is_valid_utf8("\xf4\x8f\xbf\xbf", 4));
  EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80", 4));
  EXPECT_FALSE(is_valid_utf8("\xf8\x88\x80\x80\x80", 5));
  EXPECT_TRUE(is_valid_utf8("", 0));
}

TEST(CharsetTest, EncodeUtf8) {
  unsigned char buffer[8];
  struct {
    uint32_t c;
    size_t length;
  } rows[] = {{0x41, 1},     {0x7f, 1},      {0x80, 2},      {0x7ff, 2},
              {0x800, 3},    {0xffff, 3},    {0x10000, 4},   {0x10ffff, 4},
              {0x3ffffff, 5}, {0x7fffffff, 6}};
  for (const auto &row : rows) {
    unsigned char *out = buffer;
    size_t room = row.length - 1;
    EXPECT_EQ(encode_utf8_char(row.c, &out, &room), CONV_NO_ROOM);
    EXPECT_EQ(out, buffer);
    room = sizeof buffer;
    ASSERT_EQ(encode_utf8_char(row.c, &out, &room), CONV_OK);
    EXPECT_EQ(size_t(out - buffer), row.length);
    const unsigned char *in = buffer;
    size_t left = row.length;
    uint32_t back;
    ASSERT_EQ(decode_utf8_char(&in, &left, &back), CONV_OK);
    EXPECT_EQ(back, row.c);
  }
}

std::string convert(const char *charset, const std::string &in, int *status = nullptr) {
  charset_converter c = open_charset_converter(charset);
  conversion_buffer out;
  out.capacity = 1;
  out.data = static_cast<unsigned char *>(malloc(1));
  errno = 0;
  bool ok = c.convert(c, reinterpret_cast<const unsigned char *>(in.data()), in.size(), out);
  if (status)
    *status = ok ? 0 : errno;
  std::string result(reinterpret_cast<char *>(out.data), out.length);
  free(out.data);
  close_charset_converter(c);
  return ok ? result : "<failed>";
}

TEST(CharsetTest, Converters) {
  EXPECT_EQ(convert("UTF-16LE", std::string("\x3d\xd8\x00\xde", 4)), "\xf0\x9f\x98\x80");
  EXPECT_EQ(convert("utf-16be", std::string("\xd8\x3d\xde\x00\x00\x41", 6)), "\xf0\x9f\x98\x80" "A");
  // The first and the last pair of surrogates: U+10000 and U+10FFFF.
  EXPECT_EQ(convert("UTF-16LE", std::string("\x00\xd8\x00\xdc", 4)), "\xf0\x90\x80\x80");
  EXPECT_EQ(convert("UTF-16LE", std::string("\xff\xdb\xff\xdf", 4)), "\xf4\x8f\xbf\xbf");
  EXPECT_EQ(convert("UTF-32LE", std::string("\x00\xf6\x01\x00", 4)), "\xf0\x9f\x98\x80");
  EXPECT_EQ(convert("UTF-32BE", std::string("\x00\x00\x00\xe9", 4)), "\xc3\xa9");
  EXPECT_EQ(convert("ISO-8859-1", "caf\xe9"), "caf\xc3\xa9");
  EXPECT_EQ(convert("utf-8", "\xff kept"), "\xff kept");
  EXPECT_EQ(convert("NO-SUCH-CHARSET", "as is"), "as is");
  int status;
  EXPECT_EQ(convert("UTF-16LE", std::string("\x00\xdc", 2), &status), "<failed>");
  EXPECT_EQ(status, CONV_ILLEGAL);
  EXPECT_EQ(convert("UTF-16LE", std::string("\x3d\xd8", 2), &status), "<failed>");
  EXPECT_EQ(status, CONV_INCOMPLETE);
  EXPECT_EQ(convert("UTF-16LE", std::string("\x3d\xd8\x41\x00", 4), &status), "<failed>");
  EXPECT_EQ(status, CONV_ILLEGAL);
  EXPECT_EQ(convert("UTF-16LE", std::string("A", 1), &status), "<failed>");
  EXPECT_EQ(status, CONV_INCOMPLETE);
  EXPECT_EQ(convert("UTF-32LE", std::string("\x00\xd8\x00\x00", 4), &status), "<failed>");
  EXPECT_EQ(status, CONV_ILLEGAL);
  EXPECT_EQ(convert("UTF-32BE", std::string("\x80\x00\x00\x00", 4), &status), "<failed>");
  EXPECT_EQ(status, CONV_ILLEGAL);
  EXPECT_EQ(convert("UTF-32BE", std::string("\x00\x00\x00", 3), &status), "<failed>");
  EXPECT_EQ(status, CONV_INCOMPLETE);
  // Long inputs grow the buffer in steps.
  std::string many;
  for (int i = 0; i < 5000; i++)
    many += std::string("\xe9\x00", 2);
  std::string want;
  for (int i = 0; i < 5000; i++)
    want += "\xc3\xa9";
  EXPECT_EQ(convert("UTF-16LE", many), want);
  EXPECT_EQ(convert("UCS-2LE", many), want);
}

} // namespace
