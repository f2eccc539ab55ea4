#!/usr/bin/env python3
"""Checks that every mutant in tests/mutants.tsv still applies: its old text
occurs exactly once in its file, and its name is not used twice. Needs no
build, so a mutant left stale by a rewrite is noticed at once.

Usage: scripts/mutants_apply.py [MUTANTS.tsv]   (from anywhere)
Exit status 0 when all apply, 1 otherwise (each bad mutant is named).
"""
import os
import sys


def unescape(text):
    return text.replace("\\n", "\n").replace("\\t", "\t")


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(top, "tests", "mutants.tsv")
    bad = 0
    seen = {}
    cache = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) != 4:
                print(f"{path}:{number}: expected 4 TAB-separated fields, found {len(fields)}")
                bad += 1
                continue
            name, file, old, new = fields
            if name in seen:
                print(f"{path}:{number}: {name}: name already used on line {seen[name]}")
                bad += 1
            else:
                seen[name] = number
            if file not in cache:
                try:
                    with open(os.path.join(top, file), encoding="utf-8") as src:
                        cache[file] = src.read()
                except OSError as e:
                    cache[file] = None
                    print(f"{path}:{number}: {name}: cannot read {file}: {e.strerror}")
            text = cache[file]
            if text is None:
                bad += 1
                continue
            count = text.count(unescape(old))
            if count != 1:
                print(f"{path}:{number}: {name}: old text occurs {count} times in {file}")
                bad += 1
            elif old == new:
                print(f"{path}:{number}: {name}: new text equals old text")
                bad += 1
    if bad:
        print(f"{bad} mutant(s) do not apply")
        return 1
    print(f"{len(seen)} mutants apply")
    return 0


if __name__ == "__main__":
    sys.exit(main())
