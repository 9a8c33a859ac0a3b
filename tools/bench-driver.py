#!/usr/bin/env python3
"""Measures the driver's own cost, side by side in one run.

  tools/bench-driver.py PREFIX [RUNS]

1. `velk -### -c x.c` against `clang -### -c x.c` on the same file, alone and with
   1,000 -D options and with 1,000 -I options (large command lines, where the spec
   tests meet many switches).
2. `velk -c x.c` with no-op tools (a compiler proper and an assembler that only create
   their output file) against spawning those two tools directly: the difference is
   the driver's overhead over the floor.
3. `velk -### -specs=...` whose link command names 100,000 distinct files for deletion
   (`%d` words): the cost of the deletion queue, which was quadratic in the names.
Prints the median wall time of each, the ratios, and the peak resident memory.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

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


def run(cmd, cwd, env=None):
    """Runs CMD once; returns (wall seconds, peak RSS in KiB)."""
    # posix_spawn shares the harness's memory until exec, so the child's peak memory
    # is its own and not a copy of the harness's.
    devnull = os.open(os.devnull, os.O_WRONLY)
    actions = [(os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)]
    exe = shutil.which(cmd[0])
    old = os.getcwd()
    os.chdir(cwd)
    try:
        start = time.perf_counter()
        pid = os.posix_spawn(exe, cmd, env if env is not None else os.environ,
                             file_actions=actions)
        _, status, usage = os.wait4(pid, 0)
        wall = time.perf_counter() - start
    finally:
        os.chdir(old)
        os.close(devnull)
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"bench: {' '.join(cmd)} exited with {code}")
    return wall


def measure(cmds, runs, cwd, env=None):
    """Runs the command sequence CMDS RUNS times; median wall time and peak memory."""
    for c in cmds:  # warm-up
        run(c, cwd, env)
    walls = []
    for _ in range(runs):
        walls.append(sum(run(c, cwd, env) for c in cmds))
    return statistics.median(walls)


def main():
    prefix = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 200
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

        velk_dry = [velk, "-###", "-c", "x.c"]
        clang_dry = ["clang", "-###", "-c", "x.c"]
        velk_full = [velk, "-B", tools + "/", "-c", "x.c"]
        tmp_s = os.path.join(work, "x.s")
        direct = [[os.path.join(tools, "trelc"), "x.c", "-o", tmp_s],
                  [os.path.join(tools, "as"), "-o", "x.o", tmp_s]]
        # The pairs are measured alternately so that a drift of the machine's speed
        # touches both sides alike.
        defines = ["-DM%d=%d" % (i, i) for i in range(1000)]
        includes = ["-Idir%d" % i for i in range(1000)]
        obj = os.path.join(work, "y.o")
        shutil.copy(src, obj)
        queue_specs = os.path.join(work, "queue.specs")
        with open(queue_specs, "w") as f:
            f.write("*link_command:\n" + " ".join("%%dn%d" % i for i in range(100000)) + "\n")
        velk_queue = [velk, "-###", "-fno-use-linker-plugin", "-specs=" + queue_specs, "y.o"]
        queued = measure([velk_queue], 5, work)
        v = c = full = floor = vd = cd = vi = ci = 0.0
        rounds = 5
        few = max(runs // 10, 5)
        for _ in range(rounds):
            v += measure([velk_dry], runs // rounds, work) / rounds
            c += measure([clang_dry], runs // rounds, work) / rounds
            full += measure([velk_full], runs // rounds, work) / rounds
            floor += measure(direct, runs // rounds, work) / rounds
            vd += measure([velk_dry + defines], few // rounds + 1, work) / rounds
            cd += measure([clang_dry + defines], few // rounds + 1, work) / rounds
            vi += measure([velk_dry + includes], few // rounds + 1, work) / rounds
            ci += measure([clang_dry + includes], few // rounds + 1, work) / rounds
        rows = [("velk -### -c x.c", v, peak_memory(launcher, velk_dry, work)),
                ("clang -### -c x.c", c, peak_memory(launcher, clang_dry, work)),
                ("velk -### -c x.c, 1,000 -D", vd, peak_memory(launcher, velk_dry + defines, work)),
                ("clang -### -c x.c, 1,000 -D", cd, peak_memory(launcher, clang_dry + defines, work)),
                ("velk -### -c x.c, 1,000 -I", vi, peak_memory(launcher, velk_dry + includes, work)),
                ("clang -### -c x.c, 1,000 -I", ci, peak_memory(launcher, clang_dry + includes, work)),
                ("velk -c x.c (no-op tools)", full, peak_memory(launcher, velk_full, work)),
                ("the two tools spawned directly", floor, 0),
                ("velk -###, 100,000 queued names", queued, peak_memory(launcher, velk_queue, work))]

        print(f"{'command':34} {'median ms':>10} {'peak KiB':>9}")
        for name, t, mem in rows:
            print(f"{name:34} {t * 1000:10.3f} {mem or '':>9}")
        print(f"clang -### / velk -###: {c / v:.1f}x")
        print(f"with 1,000 -D: {cd / vd:.1f}x; with 1,000 -I: {ci / vi:.1f}x")
        print(f"driver overhead over spawning the tools: {(full - floor) * 1000:.3f} ms")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
