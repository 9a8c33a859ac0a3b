#!/usr/bin/env python3
"""Runs decompress-benchmark and takes its ratios repetition by repetition.

  tools/bench-decompress.py BUILD-DIR [REPETITIONS]

BUILD-DIR is a build configured with -DVELK_BENCHMARKS=ON.  The benchmark runs
every decoder and CRC-32 beside its reference library over each corpus file
(VELK_BENCHMARK_CORPUS, else its own image and the velk driver beside it);
its repetitions are interleaved, so that repetition i of a decoder and of its
reference come from the same round, and each ratio of processor times is
taken within a round.  Prints the throughput of every benchmark and every
ratio as the median over the repetitions with the smallest and largest in
brackets.
"""
import collections
import json
import os
import subprocess
import sys
import tempfile

import bench_pairs

# What is measured, its benchmark, the reference's benchmark and the reference.
PAIRS = [("DEFLATE decode", "BM_inflate_velk", "BM_inflate_zlib", "zlib"),
         ("zstd decode", "BM_zstd_velk", "BM_zstd_reference", "libzstd"),
         ("LZMA2 decode", "BM_xz_velk", "BM_xz_reference", "liblzma"),
         ("CRC-32", "BM_crc32_velk", "BM_crc32_zlib", "zlib crc32"),
         ("CRC-32, sixteen tables", "BM_crc32_velk_tables", "BM_crc32_zlib", "zlib crc32")]


def main():
    build = os.path.abspath(sys.argv[1])
    repetitions = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "runs.json")
        done = subprocess.run([os.path.join(build, "bin", "decompress-benchmark"),
                               "--benchmark_repetitions=%d" % repetitions,
                               "--benchmark_enable_random_interleaving=true",
                               "--benchmark_out=" + out, "--benchmark_out_format=json"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            sys.exit(done.stderr)
        with open(out) as f:
            report = json.load(f)
    runs = collections.defaultdict(dict)
    for run in report["benchmarks"]:
        if run.get("run_type") == "iteration":
            runs[run["name"]][run["repetition_index"]] = run
    files = sorted({name.split("/", 1)[1] for name in runs}, key=int)
    # The benchmark's argument is the corpus file's place in the list it prints.
    sizes = [line for line in done.stderr.splitlines() if line.startswith("corpus ")]
    print("\n".join(sizes))
    corpus_name = [line[len("corpus "):].split(":", 1)[0] for line in sizes]
    print("medians over %d interleaved repetitions, (smallest\u2013largest)" % repetitions)
    for name, ours, theirs, reference in PAIRS:
        for corpus in files:
            a = runs["%s/%s" % (ours, corpus)]
            b = runs["%s/%s" % (theirs, corpus)]
            rounds = sorted(set(a) & set(b))
            speed = [a[i]["bytes_per_second"] / 1e6 for i in rounds]
            time_a = [a[i]["cpu_time"] for i in rounds]
            time_b = [b[i]["cpu_time"] for i in rounds]
            print("%s, %s: %s MB/s; %sx %s's time"
                  % (name, corpus_name[int(corpus)], bench_pairs.spread(speed, 1, 0),
                     bench_pairs.spread(bench_pairs.ratios(time_a, time_b), 1, 2), reference))
    return 0


if __name__ == "__main__":
    sys.exit(main())
