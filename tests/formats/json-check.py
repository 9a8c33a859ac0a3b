#!/usr/bin/env python3
"""Checks JSON texts written by formats-probe json-random against Python's
strict parser: each file is UTF-8, parses with no duplicate keys, no bare
control characters and no non-standard constants; the compact and formatted
forms hold the same value, and that value equals the one described in the
probe's own notation (strings decoded from their bytes with U+FFFD for what
is no UTF-8, member order kept)."""
import json
import os
import sys


class Members(list):
    """The members of an object in their order."""


def no_duplicates(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError('duplicate key in %r' % keys)
    return Members(pairs)


def reject_constant(name):
    raise ValueError('non-standard constant ' + name)


def parse(path):
    with open(path, 'rb') as f:
        text = f.read().decode('utf-8')  # strict: no undecodable bytes
    return json.loads(text, object_pairs_hook=no_duplicates, parse_constant=reject_constant)


def from_tree(tokens):
    token = tokens.pop(0)
    if token[0] == 'I':
        return int(token[1:])
    if token[0] == 'S':
        return bytes.fromhex(token[2:]).decode('utf-8', 'replace')
    if token == 'T':
        return True
    if token == 'F':
        return False
    if token == 'N':
        return None
    if token[0] == 'A':
        return [from_tree(tokens) for _ in range(int(token[1:]))]
    if token[0] == 'O':
        members = Members()
        for _ in range(int(token[1:])):
            key = tokens.pop(0)
            assert key.startswith('K:'), key
            members.append((bytes.fromhex(key[2:]).decode('utf-8'), from_tree(tokens)))
        return members
    raise ValueError('bad token ' + token)


def main():
    directory, count = sys.argv[1], int(sys.argv[2])
    failures = 0
    for i in range(count):
        base = os.path.join(directory, str(i))
        try:
            compact = parse(base + '.compact.json')
            formatted = parse(base + '.formatted.json')
            with open(base + '.tree') as f:
                tokens = f.read().split()
            expected = from_tree(tokens)
            assert not tokens, 'tokens left over'
            if compact != expected:
                raise ValueError('compact form %r, expected %r' % (compact, expected))
            if formatted != expected:
                raise ValueError('formatted form %r, expected %r' % (formatted, expected))
            with open(base + '.compact.json', 'rb') as f:
                if b'\n' in f.read():
                    raise ValueError('the compact form spans lines')
        except ValueError as e:
            failures += 1
            print('%d: %s' % (i, e))
    # Value 0 holds every byte value once.
    all_bytes = parse(os.path.join(directory, '0.compact.json'))[0]
    if all_bytes != bytes(range(256)).decode('utf-8', 'replace'):
        failures += 1
        print('0: the string of every byte value came back as %r' % all_bytes)
    print('%d values checked, %d failed' % (count, failures))
    return 1 if failures else 0


sys.exit(main())
