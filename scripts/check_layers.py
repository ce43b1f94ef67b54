#!/usr/bin/env python3
"""Checks every library's and program's links against the layer table.

usage: check_layers.py docs/layers.txt <build>/library_links.txt
The links file is the build's own (one line per target: name, folder, the
targets it links). Prints each link the table does not allow and exits 1.
"""
import re
import sys


class Row:
    def __init__(self, number, name, uses, ordered, apart, noqt, folders):
        self.number, self.name, self.uses = number, name, uses
        self.ordered, self.apart, self.noqt, self.folders = ordered, apart, noqt, folders


def read_table(text):
    rows, shares = [], []
    for lineno, raw in enumerate(text.splitlines(), 1):
        line = raw.strip()
        if not line or line.startswith('#'):
            continue
        m = re.match(r'layer (\d+) (\S+) uses ([\d ]+|-)((?: (?:ordered|apart|noqt))*): (.+)$', line)
        if m:
            uses = set() if m.group(3).strip() == '-' else {int(x) for x in m.group(3).split()}
            flags = m.group(4).split()
            rows.append(Row(int(m.group(1)), m.group(2), uses, 'ordered' in flags, 'apart' in flags,
                            'noqt' in flags, m.group(5).split()))
            continue
        m = re.match(r'share (\S+) with ([^:]+): (.+)$', line)
        if m:
            shares.append((m.group(1), m.group(2).split()))
            continue
        raise ValueError('layers.txt:%d: cannot read "%s"' % (lineno, line))
    return rows, shares


def under(folder, entry):
    return folder == entry or folder.startswith(entry + '/')


def place(folder, rows):
    """(row, index in the row, unit) of the longest table folder holding folder."""
    best = None
    for row in rows:
        for i, entry in enumerate(row.folders):
            if entry.endswith('/*'):
                base = entry[:-2]
                if folder.startswith(base + '/'):
                    unit = base + '/' + folder[len(base) + 1:].split('/')[0]
                    cand = (len(base) + 1, row, i, unit)
                else:
                    continue
            elif under(folder, entry):
                cand = (len(entry), row, i, entry)
            else:
                continue
            if best is None or cand[0] > best[0]:
                best = cand
    return None if best is None else best[1:]


def check(table_text, links_text):
    rows, shares = read_table(table_text)
    targets = {}
    for line in links_text.splitlines():
        if not line.strip():
            continue
        parts = line.split('\t')
        targets[parts[0]] = (parts[1], parts[2].split() if len(parts) > 2 else [])
    faults = []
    for name, (folder, links) in sorted(targets.items()):
        here = place(folder, rows)
        if here is None:
            faults.append('%s (%s) is in no layer of the table' % (name, folder))
            continue
        row, index, unit = here
        for link in links:
            if row.noqt and re.match(r'Qt\d*::', link):
                faults.append('%s (%s) links %s: layer %d %s uses no Qt' % (name, folder, link, row.number, row.name))
            if link not in targets:
                continue
            other_folder = targets[link][0]
            there = place(other_folder, rows)
            if there is None:
                continue  # reported on its own line
            orow, oindex, ounit = there
            if orow is row:
                if row.apart and unit == ounit:
                    continue
                if row.apart and any(under(other_folder, s) and any(under(folder, u) for u in users)
                                     for s, users in shares):
                    continue
                if row.ordered and oindex < index:
                    continue
                if index == oindex and not row.apart:
                    continue
                why = 'a sideways link between units of layer' if row.apart else 'not before it in layer'
                faults.append('%s (%s) links %s (%s): %s %d %s' % (name, folder, link, other_folder, why,
                                                                 row.number, row.name))
            elif orow.number not in row.uses:
                faults.append('%s (%s) links %s (%s): layer %d %s does not use layer %d %s' % (
                    name, folder, link, other_folder, row.number, row.name, orow.number, orow.name))
    return faults


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    with open(argv[1]) as t, open(argv[2]) as l:
        faults = check(t.read(), l.read())
    for f in faults:
        print('layer table: ' + f)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
