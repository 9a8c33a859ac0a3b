// Throughput of the backtrace reader's decoders beside the reference
// libraries on the same data, compressed by each reference library: the file
// named by VELK_BENCHMARK_CORPUS (best an object with DWARF sections), else
// this program's own executable image.
#include "backtrace/compress/inflate.h"
#include "backtrace/state.h"
#include "backtrace/compress/xz.h"
#include "backtrace/compress/zstd.h"

#include <benchmark/benchmark.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

struct corpus {
  std::vector<unsigned char> original;
  std::vector<unsigned char> zlib_data;
  std::vector<unsigned char> zstd_data;
  std::vector<unsigned char> xz_data;
};

const corpus &data() {
  static const corpus c = [] {
    corpus c;
    const char *name = std::getenv("VELK_BENCHMARK_CORPUS");
    std::ifstream in(name != nullptr ? name : "/proc/self/exe", std::ios::binary);
    c.original.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    uLongf zlen = compressBound(c.original.size());
    c.zlib_data.resize(zlen);
    compress2(c.zlib_data.data(), &zlen, c.original.data(), c.original.size(), 6);
    c.zlib_data.resize(zlen);
    c.zstd_data.resize(ZSTD_compressBound(c.original.size()));
    c.zstd_data.resize(ZSTD_compress(c.zstd_data.data(), c.zstd_data.size(), c.original.data(),
                                     c.original.size(), 3));
    c.xz_data.resize(lzma_stream_buffer_bound(c.original.size()));
    size_t xlen = 0;
    lzma_easy_buffer_encode(6, LZMA_CHECK_CRC32, nullptr, c.original.data(), c.original.size(),
                            c.xz_data.data(), &xlen, c.xz_data.size());
    c.xz_data.resize(xlen);
    std::fprintf(stderr, "corpus: %zu bytes; zlib %zu, zstd %zu, xz %zu\n", c.original.size(),
                 c.zlib_data.size(), c.zstd_data.size(), c.xz_data.size());
    return c;
  }();
  return c;
}

void check(benchmark::State &state, bool ok, const std::vector<unsigned char> &out) {
  if (!ok || out != data().original)
    state.SkipWithError("decoded data differs");
}

void BM_inflate_velk(benchmark::State &state) {
  const corpus &c = data();
  std::vector<unsigned char> out(c.original.size());
  std::vector<uint16_t> work(inflate_work_area_size / 2);
  bool ok = true;
  for (auto _ : state)
    ok &= inflate_zlib_stream(c.zlib_data.data(), c.zlib_data.size(), work.data(), out.data(),
                              out.size()) == 1;
  check(state, ok, out);
  state.SetBytesProcessed(state.iterations() * c.original.size());
}

void BM_inflate_zlib(benchmark::State &state) {
  const corpus &c = data();
  std::vector<unsigned char> out(c.original.size());
  bool ok = true;
  for (auto _ : state) {
    uLongf len = out.size();
    ok &= uncompress(out.data(), &len, c.zlib_data.data(), c.zlib_data.size()) == Z_OK;
  }
  check(state, ok, out);
  state.SetBytesProcessed(state.iterations() * c.original.size());
}

void BM_zstd_velk(benchmark::State &state) {
  const corpus &c = data();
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
  const corpus &c = data();
  std::vector<unsigned char> out(c.original.size());
  ZSTD_DCtx *dctx = ZSTD_createDCtx();
  bool ok = true;
  for (auto _ : state)
    ok &= ZSTD_decompressDCtx(dctx, out.data(), out.size(), c.zstd_data.data(),
                              c.zstd_data.size()) == out.size();
  ZSTD_freeDCtx(dctx);
  check(state, ok, out);
  state.SetBytesProcessed(state.iterations() * c.original.size());
}

void BM_xz_velk(benchmark::State &state) {
  const corpus &c = data();
  trace_state *ts = trace_create_state(nullptr);
  std::vector<unsigned char> out;
  bool ok = ts != nullptr;
  for (auto _ : state) {
    unsigned char *buffer = nullptr;
    size_t size = 0;
    ok &= elf_unpack_xz(ts, c.xz_data.data(), c.xz_data.size(), nullptr, nullptr, &buffer, &size) ==
          1;
    if (buffer != nullptr) {
      if (out.empty())
        out.assign(buffer, buffer + size);
      trace_free(ts, buffer, size, nullptr, nullptr);
    }
  }
  check(state, ok, out);
  state.SetBytesProcessed(state.iterations() * c.original.size());
}

void BM_xz_reference(benchmark::State &state) {
  const corpus &c = data();
  std::vector<unsigned char> out(c.original.size());
  bool ok = true;
  for (auto _ : state) {
    uint64_t limit = UINT64_MAX;
    size_t in_pos = 0, out_pos = 0;
    ok &= lzma_stream_buffer_decode(&limit, 0, nullptr, c.xz_data.data(), &in_pos, c.xz_data.size(),
                                    out.data(), &out_pos, out.size()) == LZMA_OK;
  }
  check(state, ok, out);
  state.SetBytesProcessed(state.iterations() * c.original.size());
}

}  // namespace

BENCHMARK(BM_inflate_velk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_inflate_zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_zstd_velk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_zstd_reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_xz_velk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_xz_reference)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
