#!/usr/bin/python3
"""Fails when two resource bundles of the programs folder share a path, or a
plug-in module there has a bundle nobody listed: Qt keeps one resource tree
per process, so the host and every plug-in it loads must use distinct paths.

Usage: check_resource_bundles.py <resource_bundles.txt> <programs folder>
"""
import os
import sys
import xml.etree.ElementTree as ET


def resource_paths(qrc):
    root = ET.parse(qrc).getroot()
    for res in root.iter('qresource'):
        prefix = res.get('prefix', '/').rstrip('/')
        for f in res.iter('file'):
            name = f.get('alias') or f.text.strip()
            yield prefix + '/' + name.lstrip('/')


def main(listing, programs):
    bundles = {}
    with open(listing) as fh:
        for line in fh:
            line = line.strip()
            if line:
                name, qrc = line.split('=', 1)
                bundles[name] = qrc
    problems = []
    for module in sorted(os.listdir(programs)):
        if module.endswith('.kavex') and module not in bundles:
            problems.append(f'{module}: a module in the programs folder without a listed bundle')
    owner = {}
    for name, qrc in sorted(bundles.items()):
        for path in resource_paths(qrc):
            if path in owner and owner[path] != name:
                problems.append(f'{path}: in {owner[path]} and in {name}')
            owner.setdefault(path, name)
    for p in problems:
        print(p)
    print(f'{len(bundles)} bundles, {len(owner)} paths, {len(problems)} problems')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2]))
