#!/usr/bin/env python3
"""Measures the driver's own cost, each command in turn with its yardstick.

  tools/bench-driver.py PREFIX [RUNS]

1. `velk -### -c x.c` against `clang -### -c x.c` on the same file, alone, with
   1,000 -D options, with 1,000 -I options and with 20,000 -D options (large
   command lines, where the spec tests meet many switches).
2. `velk -### -c x.c` with a COMPILER_PATH of 100,000 empty elements.
3. `velk -c x.c` with no-op tools (a compiler proper and an assembler that only
   create their output file) against spawning those two tools directly with the
   arguments the driver gives them (read from its `-###` output): the
   difference, pair by pair, is the driver's own cost over that floor.
4. `velk -### -specs=...` whose link command names 100,000 distinct files for
   deletion (`%d` words): the cost of the deletion queue, which was quadratic in
   the names.
Each figure is the median over the runs with the smallest and largest in
brackets; the ratios and the difference are taken pair by pair.  The peak
resident memory is the command's own, read from a small launcher.
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

import bench_pairs

NOOP_TOOL = r"""
#include <fcntl.h>
#include <string.h>
#include <unistd.h>
int main(int argc, char **argv) {
  for (int i = 1; i + 1 < argc; i++)
    if (strcmp(argv[i], "-o") == 0) {
      int fd = open(argv[i + 1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) return 1;
      close(fd);
    }
  return 0;
}
"""


PEAK_RSS = r"""
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
int main(int argc, char **argv) {
  (void)argc;
  pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int status;
  struct rusage usage;
  wait4(pid, &status, 0, &usage);
  fprintf(stderr, "%ld\n", usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
"""


def peak_memory(launcher, cmd, cwd):
    """Peak resident memory of CMD in KiB, measured from a small launcher so that the
    figure is the command's own and not the harness's."""
    out = subprocess.run([launcher, *cmd], cwd=cwd, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, check=True).stderr
    return int(out.strip().splitlines()[-1])


def driver_commands(velk, tools, work):
    """The tool command lines `velk -B TOOLS/ -c x.c` runs, as its -### output
    prints them, with the temporary assembly file put in WORK."""
    printed = subprocess.run([velk, "-###", "-B", tools + "/", "-c", "x.c"], cwd=work,
                             capture_output=True, text=True, check=True).stderr
    commands = [shlex.split(l) for l in printed.splitlines() if l.startswith(" ")]
    temporary = next(w for w in commands[0] if w.endswith(".s"))
    return [[os.path.join(work, "x.s") if w == temporary else w for w in c] for c in commands]


def main():
    prefix = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    few = max(runs // 10, 5)
    velk = os.path.join(prefix, "bin", "velk")
    work = tempfile.mkdtemp()
    try:
        src = os.path.join(work, "x.c")
        with open(src, "w") as f:
            f.write("int f(int x) { return x + 1; }\n")
        tools = os.path.join(work, "tools")
        os.mkdir(tools)
        noop_src = os.path.join(work, "noop.c")
        with open(noop_src, "w") as f:
            f.write(NOOP_TOOL)
        noop = os.path.join(tools, "noop")
        subprocess.check_call(["clang", "-O2", "-o", noop, noop_src])
        for name in ("trelc", "as"):
            shutil.copy(noop, os.path.join(tools, name))
        launcher_src = os.path.join(work, "peak.c")
        with open(launcher_src, "w") as f:
            f.write(PEAK_RSS)
        launcher = os.path.join(work, "peak")
        subprocess.check_call(["clang", "-O2", "-o", launcher, launcher_src])

        def step(cmd, env=None):
            return [{"cmd": cmd, "cwd": work, "env": env}]

        velk_dry = [velk, "-###", "-c", "x.c"]
        clang_dry = ["clang", "-###", "-c", "x.c"]
        velk_full = [velk, "-B", tools + "/", "-c", "x.c"]
        direct = [{"cmd": c, "cwd": work} for c in driver_commands(velk, tools, work)]
        lines = {"1,000 -D": ["-DM%d=%d" % (i, i) for i in range(1000)],
                 "1,000 -I": ["-Idir%d" % i for i in range(1000)],
                 "20,000 -D": ["-DM%d=%d" % (i, i) for i in range(20000)]}
        obj = os.path.join(work, "y.o")
        shutil.copy(src, obj)
        queue_specs = os.path.join(work, "queue.specs")
        with open(queue_specs, "w") as f:
            f.write("*link_command:\n" + " ".join("%%dn%d" % i for i in range(100000)) + "\n")
        velk_queue = [velk, "-###", "-fno-use-linker-plugin", "-specs=" + queue_specs, "y.o"]
        long_path = dict(os.environ, COMPILER_PATH=":" * 99999)

        print("medians over the runs, (smallest\u2013largest); ratios and differences pair by pair")
        v, c = bench_pairs.paired(step(velk_dry), step(clang_dry), runs)
        print("-### -c x.c, %d pairs: velk %s ms, %d KiB peak; clang %s ms, %d KiB peak; "
              "clang/velk %sx"
              % (runs, bench_pairs.spread(v, 1e3, 2), peak_memory(launcher, velk_dry, work),
                 bench_pairs.spread(c, 1e3), peak_memory(launcher, clang_dry, work),
                 bench_pairs.spread(bench_pairs.ratios(c, v))))
        for name, words in lines.items():
            n = few if name != "20,000 -D" else max(few // 2, 5)
            v, c = bench_pairs.paired(step(velk_dry + words), step(clang_dry + words), n)
            print("-### -c x.c with %s, %d pairs: velk %s ms; clang %s ms; clang/velk %sx"
                  % (name, n, bench_pairs.spread(v, 1e3, 2), bench_pairs.spread(c, 1e3),
                     bench_pairs.spread(bench_pairs.ratios(c, v))))
        t = bench_pairs.single(step(velk_dry, long_path), 5)
        print("-### -c x.c with a COMPILER_PATH of 100,000 empty elements, 5 runs: %s s"
              % bench_pairs.spread(t, 1, 2))
        (full, floor), (full_cpu, floor_cpu) = bench_pairs.in_turn_both(
            [step(velk_full), direct], runs)
        print("-c x.c with no-op tools, %d pairs: velk %s ms, %d KiB peak; the same tools "
              "spawned directly %s ms; the driver's own cost %s ms wall, %s ms processor time"
              % (runs, bench_pairs.spread(full, 1e3, 2), peak_memory(launcher, velk_full, work),
                 bench_pairs.spread(floor, 1e3, 2),
                 bench_pairs.spread(bench_pairs.differences(full, floor), 1e3, 2),
                 bench_pairs.spread(bench_pairs.differences(full_cpu, floor_cpu), 1e3, 2)))
        t = bench_pairs.single(step(velk_queue), 5)
        print("-### with 100,000 queued names for deletion, 5 runs: %s s, %d KiB peak"
              % (bench_pairs.spread(t, 1, 2), peak_memory(launcher, velk_queue, work)))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
