// Throughput of the backtrace reader's decoders and CRC-32 beside the
// reference libraries on the same data, compressed by each reference library:
// the files named by VELK_BENCHMARK_CORPUS (separated by colons; best objects
// with DWARF sections, one of them over 2 MiB so that zstd frames carry a
// window descriptor), else this program's own executable image and, when it
// is built beside it, the velk driver (over 2 MiB with its debug data).  Each
// benchmark runs once per file; its argument is the file's place in the list.
#include "backtrace/compress/crc32.h"
#include "backtrace/compress/inflate.h"
#include "backtrace/state.h"
#include "backtrace/compress/xz.h"
#include "backtrace/compress/zstd.h"

#include <benchmark/benchmark.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// One input file with its compressed form from each reference library. ORIGINAL is also what every
// decoder's output is compared with.
struct corpus {
  std::string name;
  std::vector<unsigned char> original;
  std::vector<unsigned char> zlib_data;
  std::vector<unsigned char> zstd_data;
  std::vector<unsigned char> xz_data;
};

std::vector<std::string> corpus_names() {
  const char *list = std::getenv("VELK_BENCHMARK_CORPUS");
  std::vector<std::string> names;
  if (list == nullptr || *list == '\0') {
    names.push_back("/proc/self/exe");
    char self[4096];
    // readlink adds no terminator, so the string below is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
      std::string driver(self, static_cast<size_t>(n));
      // Keeps the directory with its slash: "/build/bench" becomes "/build/velk".
      driver = driver.substr(0, driver.rfind('/') + 1) + "velk";
      if (access(driver.c_str(), R_OK) == 0)
        names.push_back(driver);
    }
    return names;
  }
  std::string rest = list;
  size_t start = 0;
  for (;;) {
    size_t colon = rest.find(':', start);
    // For the last element COLON is npos, and substr cuts the oversized count at the end of the
    // text. Empty elements are kept: "a::b" gives "a", "" and "b", and load then ends the program
    // at the empty name.
    names.push_back(rest.substr(start, colon - start));
    if (colon == std::string::npos)
      return names;
    start = colon + 1;
  }
}

corpus load(const std::string &name) {
  corpus c;
  c.name = name;
  std::ifstream in(name, std::ios::binary);
  c.original.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // A file that cannot be opened also reads as empty, so this covers both cases.
  if (c.original.empty()) {
    std::fprintf(stderr, "decompress-benchmark: %s: no data to compress\n", name.c_str());
    std::exit(1);
  }
  // zlen goes in as the worst-case size and comes back as the real one. The second resize matters
  // because the decoders are given the vector's size as the input length.
  uLongf zlen = compressBound(c.original.size());
  c.zlib_data.resize(zlen);
  compress2(c.zlib_data.data(), &zlen, c.original.data(), c.original.size(), 6);
  c.zlib_data.resize(zlen);
  c.zstd_data.resize(ZSTD_compressBound(c.original.size()));
  c.zstd_data.resize(ZSTD_compress(c.zstd_data.data(), c.zstd_data.size(), c.original.data(),
                                   c.original.size(), 3));
  c.xz_data.resize(lzma_stream_buffer_bound(c.original.size()));
  // The encoder's write position: it starts at 0 and ends as the compressed size.
  size_t xlen = 0;
  lzma_easy_buffer_encode(6, LZMA_CHECK_CRC32, nullptr, c.original.data(), c.original.size(),
                          c.xz_data.data(), &xlen, c.xz_data.size());
  c.xz_data.resize(xlen);
  std::fprintf(stderr, "corpus %s: %zu bytes; zlib %zu, zstd %zu, xz %zu\n", name.c_str(),
               c.original.size(), c.zlib_data.size(), c.zstd_data.size(), c.xz_data.size());
  return c;
}

const std::vector<corpus> &corpora() {
  // Built on the first call and then shared, so each file is read and compressed once, whatever
  // the number of benchmarks. The benchmarks fetch their corpus before their loops, which keeps
  // this work out of the timings.
  static const std::vector<corpus> all = [] {
    std::vector<corpus> v;
    for (const std::string &name : corpus_names())
      v.push_back(load(name));
    return v;
  }();
  return all;
}

// The argument is the index that per_corpus registered, so corpus_names must give the same list at
// registration and here.
const corpus &data(const benchmark::State &state) {
  return corpora()[static_cast<size_t>(state.range(0))];
}

// Runs after the timed loop, so the comparison costs nothing in the result. OK gathers the
// verdicts of all iterations, while OUT is compared once, as it stands after the last of them or,
// for BM_xz_velk, as copied from the first buffer.
void check(benchmark::State &state, bool ok, const std::vector<unsigned char> &out) {
  if (!ok || out != data(state).original)
    state.SkipWithError("decoded data differs");
  state.SetLabel(data(state).name);
}

void BM_inflate_velk(benchmark::State &state) {
  const corpus &c = data(state);
  std::vector<unsigned char> out(c.original.size());
  // The size constant counts bytes and the elements have two, hence the division. The area is
  // allocated once, outside the timing.
  std::vector<uint16_t> work(inflate_work_area_size / 2);
  bool ok = true;
  for (auto _ : state)
    ok &= inflate_zlib_stream(c.zlib_data.data(), c.zlib_data.size(), work.data(), out.data(),
                              out.size()) == 1;
  check(state, ok, out);
  state.SetBytesProcessed(state.iterations() * c.original.size());
}

void BM_inflate_zlib(benchmark::State &state) {
  const corpus &c = data(state);
  std::vector<unsigned char> out(c.original.size());
  bool ok = true;
  for (auto _ : state) {
    // uncompress takes the room in len and overwrites it with the decoded size, so it is set
    // afresh for each iteration.
    uLongf len = out.size();
    ok &= uncompress(out.data(), &len, c.zlib_data.data(), c.zlib_data.size()) == Z_OK;
  }
  check(state, ok, out);
  state.SetBytesProcessed(state.iterations() * c.original.size());
}

void BM_zstd_velk(benchmark::State &state) {
  const corpus &c = data(state);
  std::vector<unsigned char> out(c.original.size());
  std::vector<unsigned char> work(zstd_work_area_size);
  bool ok = true;
  for (auto _ : state)
    ok &= zstd_decompress_frame(c.zstd_data.data(), c.zstd_data.size(), work.data(), out.data(),
                                out.size()) == 1;
  check(state, ok, out);
  state.SetBytesProcessed(state.iterations() * c.original.size());
}

void BM_zstd_reference(benchmark::State &state) {
  const corpus &c = data(state);
  std::vector<unsigned char> out(c.original.size());
  // One context serves all iterations, so its creation is not timed.
  ZSTD_DCtx *dctx = ZSTD_createDCtx();
  bool ok = true;
  // The return value is the decoded size or an error code, so comparing it with the expected size
  // catches both failures and short output.
  for (auto _ : state)
    ok &= ZSTD_decompressDCtx(dctx, out.data(), out.size(), c.zstd_data.data(),
                              c.zstd_data.size()) == out.size();
  ZSTD_freeDCtx(dctx);
  check(state, ok, out);
  state.SetBytesProcessed(state.iterations() * c.original.size());
}

void BM_xz_velk(benchmark::State &state) {
  const corpus &c = data(state);
  trace_state *ts = trace_create_state(nullptr);
  std::vector<unsigned char> out;
  bool ok = ts != nullptr;
  for (auto _ : state) {
    // Unlike the other decoders this one hands back a buffer of its own, so allocation and release
    // are part of the measured time. Both variables are reset so that a failed call leaves nothing
    // old to free.
    unsigned char *buffer = nullptr;
    size_t size = 0;
    ok &= elf_unpack_xz(ts, c.xz_data.data(), c.xz_data.size(), nullptr, nullptr, &buffer, &size) ==
          1;
    if (buffer != nullptr) {
      // One copy is enough for the final check; copying in every iteration would distort the
      // timing.
      if (out.empty())
        out.assign(buffer, buffer + size);
      trace_free(ts, buffer, size, nullptr, nullptr);
    }
  }
  check(state, ok, out);
  state.SetBytesProcessed(state.iterations() * c.original.size());
}

void BM_xz_reference(benchmark::State &state) {
  const corpus &c = data(state);
  std::vector<unsigned char> out(c.original.size());
  bool ok = true;
  for (auto _ : state) {
    // The highest value means no memory limit. The two positions are advanced by the decoder, so
    // every iteration has to start them at 0 again.
    uint64_t limit = UINT64_MAX;
    size_t in_pos = 0, out_pos = 0;
    ok &= lzma_stream_buffer_decode(&limit, 0, nullptr, c.xz_data.data(), &in_pos, c.xz_data.size(),
                                    out.data(), &out_pos, out.size()) == LZMA_OK;
  }
  check(state, ok, out);
  state.SetBytesProcessed(state.iterations() * c.original.size());
}

// The CRC-32 of the uncompressed corpus: the one elf_section_crc32 picks,
// the portable table form, and zlib's.
template <typename Crc>
void run_crc32(benchmark::State &state, Crc crc_of) {
  const corpus &c = data(state);
  uint32_t crc = 0;
  for (auto _ : state) {
    crc = crc_of(c.original.data(), c.original.size());
    // Each iteration computes the same value, so without this the compiler could drop or merge the
    // calls.
    benchmark::DoNotOptimize(crc);
  }
  if (crc != crc32(0, c.original.data(), static_cast<uInt>(c.original.size())))
    state.SkipWithError("CRC differs");
  state.SetLabel(c.name);
  state.SetBytesProcessed(state.iterations() * c.original.size());
}

void BM_crc32_velk(benchmark::State &state) { run_crc32(state, elf_section_crc32); }

void BM_crc32_velk_tables(benchmark::State &state) {
  // Looked up by name because the place in the table depends on the processor: index 1 on x86-64
  // and AArch64, 0 elsewhere. Renaming the entry in crc32.cc would leave this pointer null.
  crc32_update_function tables = nullptr;
  for (size_t i = 0; i < crc32_implementation_count; ++i)
    if (std::string(crc32_implementations[i].name) == "sliced tables")
      tables = crc32_implementations[i].update;
  run_crc32(state, [tables](const unsigned char *bytes, size_t length) {
    // The table entry works on the raw register, so the initial all ones and the final complement
    // are added here to match elf_section_crc32 and zlib.
    return ~tables(0xffffffffu, bytes, length);
  });
}

// Skips the comparison that run_crc32 makes, since zlib's value is the reference there.
void BM_crc32_zlib(benchmark::State &state) {
  const corpus &c = data(state);
  for (auto _ : state)
    benchmark::DoNotOptimize(crc32(0, c.original.data(), static_cast<uInt>(c.original.size())));
  state.SetLabel(c.name);
  state.SetBytesProcessed(state.iterations() * c.original.size());
}

// Every benchmark once per corpus file.
void per_corpus(benchmark::internal::Benchmark *b) {
  b->Unit(benchmark::kMillisecond);
  // Asks for the names rather than corpora(): registration happens before main, and loading here
  // would read and compress every file even for a run that just lists the benchmarks.
  for (size_t i = 0; i < corpus_names().size(); ++i)
    b->Arg(static_cast<int64_t>(i));
}

}  // namespace

// Each decoder is registered next to its reference, so the report shows the two side by side.
BENCHMARK(BM_inflate_velk)->Apply(per_corpus);
BENCHMARK(BM_inflate_zlib)->Apply(per_corpus);
BENCHMARK(BM_zstd_velk)->Apply(per_corpus);
BENCHMARK(BM_zstd_reference)->Apply(per_corpus);
BENCHMARK(BM_xz_velk)->Apply(per_corpus);
BENCHMARK(BM_xz_reference)->Apply(per_corpus);
BENCHMARK(BM_crc32_velk)->Apply(per_corpus);
BENCHMARK(BM_crc32_velk_tables)->Apply(per_corpus);
BENCHMARK(BM_crc32_zlib)->Apply(per_corpus);
BENCHMARK_MAIN();
