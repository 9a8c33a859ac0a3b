"""Checks that a missing test tool fails the lit run instead of leaving the
tests that need it out: runs lit on one end-to-end test with a stage that
has no assembler, and expects a failed run that names the assembler.

Usage: missing-tool-check.py LIT TEST_DIR
"""
import os
import subprocess
import sys
import tempfile


def main():
    lit, test_dir = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as empty_stage:
        result = subprocess.run(
            [sys.executable, lit, "-q", "--param", "velk_stage_dir=" + empty_stage,
             "--filter", "e2e/hello", test_dir],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output = result.stdout.decode(errors="replace")
    expected = "missing the staged assembler " + os.path.join(
        empty_stage, "aarch64-brelt-linux-yorn", "bin", "as")
    if result.returncode == 0 or expected not in output:
        sys.stderr.write("a stage without its assembler gave status %d:\n%s"
                         % (result.returncode, output))
        return 1
    return 0


sys.exit(main())
