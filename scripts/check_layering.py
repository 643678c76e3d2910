#!/usr/bin/env python3
"""Checks the include lines of the tree against the order of the libraries.

Every quoted include must be a header's path from the repository root, and
a folder may include only from the folders the architecture page allows it
(its fenced block tagged "layering"). Tests, fuzz targets and code under a
testing/ folder may also include tools/testsupport/; only they may include
from a testing/ folder. Prints one line per fault, "file:line: why", and
exits 1 when there is any.

    check_layering.py [ROOT]     (ROOT defaults to the repository root)
"""
import os
import re
import sys

SOURCE_ENDINGS = ('.h', '.hpp', '.c', '.cc', '.cpp', '.inc', '.def')
SKIPPED_FOLDERS = {'.git', 'build'}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
TEST_SUPPORT = 'tools/testsupport'


def read_rules(root):
    """{folder: [allowed folder, ...]} from the architecture page."""
    page = os.path.join(root, 'docs', 'ARCHITECTURE.md')
    rules = {}
    inside = False
    with open(page, encoding='utf-8') as text:
        for line in text:
            if line.startswith('```'):
                if inside:
                    break
                inside = line.strip() == '```layering'
                continue
            if inside and ':' in line:
                folder, allowed = line.split(':', 1)
                rules[folder.strip()] = allowed.split()
    if not rules:
        sys.exit(f'{page}: no ```layering block')
    return rules


def source_files(root):
    for folder, subfolders, names in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders
                               if d not in SKIPPED_FOLDERS and not d.startswith('.'))
        for name in sorted(names):
            if name.endswith(SOURCE_ENDINGS):
                yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, '/')


def is_test_code(path):
    name = os.path.basename(path)
    return (name.endswith(('_test.cpp', '_test.h', '_test_util.h'))
            or '/testing/' in path or path.startswith('fuzz/'))


def owner(path, rules):
    """The longest folder of the rules that holds path."""
    best = None
    for folder in rules:
        if path.startswith(folder + '/') and (best is None or len(folder) > len(best)):
            best = folder
    return best


def check(root):
    rules = read_rules(root)
    files = set(source_files(root))
    faults = []
    for path in sorted(files):
        folder = owner(path, rules)
        test = is_test_code(path)
        with open(os.path.join(root, path), encoding='utf-8', errors='replace') as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1)
                where = f'{path}:{number}: "{target}"'
                if target not in files:
                    faults.append(f'{where} is not a path from the repository root')
                    continue
                if folder is None:
                    faults.append(f'{where}: {path} lies in no folder of the layering rules')
                    continue
                if '/testing/' in target and not test:
                    faults.append(f'{where}: only tests may include test-only code')
                    continue
                allowed = rules[folder] + ([TEST_SUPPORT] if test else [])
                if not any(target.startswith(prefix + '/') for prefix in allowed):
                    faults.append(f'{where}: {folder}/ may include only from '
                                  + ', '.join(p + '/' for p in rules[folder]))
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(
        os.path.dirname(os.path.abspath(__file__)))
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f'{len(faults)} include(s) break the layering', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
