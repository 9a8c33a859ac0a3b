#!/usr/bin/env python3
"""Renders the labels of `formats-probe dot-labels` with dot and compares the
text lines of each node with what dot's label escapes make of the label text
(a backslash pair shows one backslash, \\l ends a left-justified line, a
newline breaks the line)."""
import subprocess
import sys
import xml.etree.ElementTree as ET

# The label texts of the probe, in order, and their lines as drawn.
EXPECTED = [
    ['plain'],
    ['ends\\'],
    ['a\\"b'],
    ['say "hi"'],
    ['x\\', 'y'],
    ['left'],
    ['two\\\\'],
    ['\\'],
    ['caf\u00e9 & <b>'],
]

SVG = '{http://www.w3.org/2000/svg}'


def main():
    graph = subprocess.run([sys.argv[1], 'dot-labels'], check=True, capture_output=True).stdout
    run = subprocess.run(['dot', '-Tsvg'], input=graph, capture_output=True)
    if run.returncode != 0:
        print('dot refused the graph: ' + run.stderr.decode(errors='replace'))
        return 1
    root = ET.fromstring(run.stdout)
    drawn = {}
    for g in root.iter(SVG + 'g'):
        if g.get('class') != 'node':
            continue
        title = g.find(SVG + 'title').text
        drawn[title] = [t.text or '' for t in g.findall(SVG + 'text')]
    failures = 0
    for i, lines in enumerate(EXPECTED):
        got = drawn.get('n%d' % i)
        if got != lines:
            failures += 1
            print('n%d: drawn %r, expected %r' % (i, got, lines))
    print('%d labels, %d wrong' % (len(EXPECTED), failures))
    return 1 if failures else 0


sys.exit(main())
