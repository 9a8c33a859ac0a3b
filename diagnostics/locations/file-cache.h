// The cache of source files whose lines diagnostics quote.  It keeps up to
// 16 files, reads each lazily in growing chunks, remembers where lines start
// (a sparse index plus a ring of the 256 most recent lines) and can convert a
// file from another character set to UTF-8 when it is loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "diagnostics/locations/text-span.h"
#include "support/vec.h"

class source_file_cache {
public:
  static constexpr int num_slots = 16;
  static constexpr size_t line_records_per_slot = 256;
  static constexpr unsigned ring_size = 256;

  // The charset a file is written in, or null for UTF-8 as it is.
  using input_charset_fn = const char *(*)(const char *file_path);

  struct line_record {
    uint64_t line_num;
    uint64_t start;
    uint64_t end;
  };

  struct slot {
    unsigned use_count = 0;
    char *file_path = nullptr;
    FILE *fp = nullptr;
    bool error = false;
    char *data = nullptr;
    int alloc_offset = 0;
    size_t size = 0;
    size_t nb_read = 0;
    size_t start_line_idx = 0;
    size_t line_num = 0;
    bool missing_trailing_newline = true;
    // The file's size as last seen: reading never goes past it, so a file
    // costs no more memory than its size even when it is written to while
    // it is read.  When the reading reaches it and the size has not grown,
    // the end is reached.
    uint64_t known_size = 0;
    bool at_end = false;
    // Bytes looked at while splitting lines, for tests of how much work a
    // request costs.
    uint64_t bytes_scanned = 0;
    vec<line_record> line_records;
    // Only the records from the tail to the head are ever read; reset writes
    // the first one.
    line_record ring[ring_size];
    unsigned ring_head = 0;
    unsigned ring_tail = 0;
    // The line read last, wherever it is: a request usually asks for its
    // line several times over, and a line away from the newest ones is not
    // in the ring.
    line_record last_read = {0, 0, 0};

    bool needs_read_p() const;
    bool needs_grow_p() const { return size == nb_read; }
    bool maybe_grow();
    bool size_grew();
    void offset_buffer(long n);
    bool get_next_line(const char **line, size_t *length);
    void record_line(size_t start, size_t end);
    const line_record *nearest_record_below(size_t n) const;
    text_span read_line_num(size_t n);
    bool load_converted(const char *charset);
    void reset(const char *path, FILE *stream, uint64_t file_size, unsigned use_count);
    void release();
    void dump(FILE *out, int indent) const;
    void dump() const { dump(stderr, 0); }
  };

  explicit source_file_cache(input_charset_fn input_charset = nullptr,
                             bool skip_byte_order_mark = false);
  ~source_file_cache();
  source_file_cache(const source_file_cache &) = delete;
  source_file_cache &operator=(const source_file_cache &) = delete;

  void set_input_charset(input_charset_fn callback, bool skip_byte_order_mark) {
    m_input_charset = callback;
    m_skip_bom = skip_byte_order_mark;
  }

  // Line N (from 1) of FILE without its terminator; empty (null, 0) for line
  // 0, a null name, a file that cannot be opened or a line past the end.  The
  // span stays valid until the next call that may read or evict.
  text_span read_line_num(const char *file, size_t n);
  // Line N of FILE followed by its terminator as the file has it: a newline
  // (after the carriage return of a CR LF pair, which is part of the text),
  // a lone carriage return, or nothing for a last line that has none.
  text_span read_line_with_terminator(const char *file, size_t n);
  // The slot holding FILE, loading it when needed; null when it cannot be
  // opened or converted, or is not a regular file.
  slot *lookup_file(const char *file);
  // The whole content of FILE (after conversion); empty when unreadable.
  text_span file_content(const char *file);
  bool missing_trailing_newline_p(const char *file);

  void dump(FILE *out, int indent) const;
  void dump() const { dump(stderr, 0); }
  const slot &get_slot(int i) const { return m_slots[i]; }

private:
  slot *slot_for_line(const char *file, size_t n);
  slot m_slots[num_slots];
  input_charset_fn m_input_charset;
  bool m_skip_bom;
};
