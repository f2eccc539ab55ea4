#!/usr/bin/env python3
"""Prints the strongly connected groups of the module include graph of src/.

A module is a file pair (map.cpp/map.h); a family file (hud_ingame_render.cpp)
belongs to the module whose header it implements, else to its own stem. An
edge A -> B means a file of A includes B's header. Groups of one module are
left out. Information only: the exit status is always 0.
Usage: scripts/module_cycles.py [SRC_DIR]
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)\.h"', re.M)


def modules(src):
    headers = {f[:-2] for f in os.listdir(src) if f.endswith(".h")}
    owner = {}
    for f in os.listdir(src):
        stem, ext = os.path.splitext(f)
        if ext not in (".cpp", ".h"):
            continue
        if stem in headers:
            owner[f] = stem
            continue
        # a family file implements the longest header whose name prefixes it
        parts = stem.split("_")
        name = stem
        for n in range(len(parts) - 1, 0, -1):
            if "_".join(parts[:n]) in headers:
                name = "_".join(parts[:n])
                break
        owner[f] = name
    return headers, owner


def graph(src):
    headers, owner = modules(src)
    edges = {m: set() for m in set(owner.values())}
    for f, m in owner.items():
        with open(os.path.join(src, f), encoding="utf-8", errors="replace") as fh:
            for inc in INCLUDE.findall(fh.read()):
                if inc in headers and inc != m:
                    edges[m].add(inc)
    return edges


def strongly_connected(edges):
    index, low, stack, on, groups = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            groups.append(sorted(group))

    sys.setrecursionlimit(10000)
    for v in sorted(edges):
        if v not in index:
            visit(v)
    return groups


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
    edges = graph(src)
    groups = [g for g in strongly_connected(edges) if len(g) > 1]
    groups.sort(key=len, reverse=True)
    print(f"modules: {len(edges)}; largest dependency circle: {len(groups[0]) if groups else 0}")
    for g in groups:
        print(f"  circle of {len(g)}: {' '.join(g)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
