#!/usr/bin/env python3
"""Runs `dot -Tsvg` on every graph file given and fails when dot refuses one
(non-zero exit, an error message, or no SVG)."""
import subprocess
import sys

failures = 0
for path in sys.argv[1:]:
    run = subprocess.run(['dot', '-Tsvg', path], capture_output=True, text=True, errors='replace')
    # Warnings (ports naming no field of a node, say) may span lines; errors
    # say so.
    errors = [line for line in run.stderr.splitlines() if 'rror' in line]
    if run.returncode != 0 or errors or '<svg' not in run.stdout:
        failures += 1
        print('%s: exit %d: %s' % (path, run.returncode, '; '.join(errors)))
print('%d graphs, %d refused' % (len(sys.argv) - 1, failures))
sys.exit(1 if failures or len(sys.argv) < 2 else 0)
