"""Timing pieces shared by the tools/bench-*.py scripts.

A figure from a shared, busy machine moves with the load of the moment, so a
command and its yardstick are run in turn (A B A B ...) and every ratio or
difference is taken pair by pair: a drift of the machine's speed touches both
sides of a pair alike.  Every figure is printed as its median with the
smallest and largest of the runs, the spread saying how noisy the machine was.
"""
import os
import shutil
import statistics
import sys
import time


def spawn_time(cmd, cwd=None, env=None, stdin=None):
    """Runs CMD once, its output thrown away; returns its wall seconds and its
    processor seconds (user and system, those of the children it waited for
    included).

    posix_spawn shares the harness's memory until exec, so starting the child
    costs the same small amount on both sides of a pair.  STDIN names a file
    to read from; the command's exit status must be 0."""
    exe = cmd[0] if os.sep in cmd[0] else shutil.which(cmd[0])
    devnull = os.open(os.devnull, os.O_RDWR)
    source = os.open(stdin, os.O_RDONLY) if stdin else devnull
    actions = [(os.POSIX_SPAWN_DUP2, source, 0), (os.POSIX_SPAWN_DUP2, devnull, 1),
               (os.POSIX_SPAWN_DUP2, devnull, 2)]
    old = os.getcwd()
    if cwd:
        os.chdir(cwd)
    try:
        start = time.perf_counter()
        pid = os.posix_spawn(exe, cmd, env if env is not None else os.environ,
                             file_actions=actions)
        _, status, usage = os.wait4(pid, 0)
        wall = time.perf_counter() - start
    finally:
        os.chdir(old)
        if source != devnull:
            os.close(source)
        os.close(devnull)
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"bench: {' '.join(cmd[:6])} ... exited with {code}")
    return wall, usage.ru_utime + usage.ru_stime


def sequence_time(steps):
    """Wall and processor seconds of running STEPS (dicts of spawn_time's
    arguments) one after another."""
    walls, cpus = zip(*(spawn_time(**step) for step in steps))
    return sum(walls), sum(cpus)


def in_turn_both(lists, runs, warmup=1):
    """Runs the step lists of LISTS in turn (A B C A B C ...) RUNS times after
    WARMUP uncounted rounds; returns a list of wall seconds for each list and a
    list of processor seconds for each, index i of every list from the same
    round."""
    for _ in range(warmup):
        for steps in lists:
            sequence_time(steps)
    walls = [[] for _ in lists]
    cpus = [[] for _ in lists]
    for _ in range(runs):
        for steps, wall, cpu in zip(lists, walls, cpus):
            w, c = sequence_time(steps)
            wall.append(w)
            cpu.append(c)
    return walls, cpus


def in_turn(lists, runs, warmup=1):
    """The wall seconds of in_turn_both."""
    return in_turn_both(lists, runs, warmup)[0]


def paired(a, b, runs, warmup=1):
    """in_turn for two step lists A and B."""
    return in_turn([a, b], runs, warmup)


def single(a, runs, warmup=1):
    """Runs the step list A RUNS times after WARMUP uncounted runs."""
    for _ in range(warmup):
        sequence_time(a)
    return [sequence_time(a)[0] for _ in range(runs)]


def spread(values, scale=1.0, digits=1):
    """'MEDIAN (MIN-MAX)' of VALUES, each multiplied by SCALE."""
    f = "%%.%df" % digits
    return (f + " (" + f + "\u2013" + f + ")") % (statistics.median(values) * scale,
                                                  min(values) * scale, max(values) * scale)


def ratios(a, b):
    """A/B pair by pair."""
    return [x / y for x, y in zip(a, b)]


def differences(a, b):
    """A-B pair by pair."""
    return [x - y for x, y in zip(a, b)]
