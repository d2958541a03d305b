#!/usr/bin/env python3
"""Checks that no #include points upward through the layers.

The layers and their arrows ("may include / link") are read from the diagram under "Layers,
folders, build targets" in the architecture document (default ../shared/ARCHITECTURE.md from
the project root). A box may include its own headers and those of every box it reaches by
arrows, directly or through other boxes. A folder that holds two build targets (named in the
diagram as "(target NAME)") is split by the sources each target lists in the folder's
CMakeLists.txt; a later target of a folder may use the earlier ones, not the other way round.
Folders that are no layer (tests, tools, bench, fuzz) are not checked.

    scripts/check_layers.py [ARCHITECTURE.md]        exit 1 and one line per upward include
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE_SUFFIXES = (".h", ".cpp")


def read_diagram(path):
    """Boxes (folder or folder:target) with their arrows, and the targets of each folder."""
    text = open(path, encoding="utf-8").read()
    section = text[text.index("## Layers"):]
    block = section.split("```")[1]
    arrows, targets, box = {}, {}, None
    for line in block.splitlines():
        if not line.strip():
            continue
        head = re.match(r"^(\S+)/\s", line)
        if head:
            box = head.group(1)
            targets.setdefault(box, [])
        if box is None:
            continue
        target = re.search(r"\(target (\w+)\)", line)
        name = box
        if target:
            name = f"{box}:{target.group(1)}"
            targets[box].append(target.group(1))
        if "->" in line:
            wanted = []
            for part in line.split("->", 1)[1].split(","):
                word = part.strip().split(" ")[0].rstrip("/")
                if word:
                    wanted.append(word)
            arrows.setdefault(name, []).extend(wanted)
        else:
            arrows.setdefault(name, [])
    folders = set(targets)
    for name in list(arrows):
        arrows[name] = [a for a in arrows[name] if a in folders]
    for folder, names in targets.items():
        # A later target of a folder may use the earlier ones.
        for i, t in enumerate(names):
            arrows.setdefault(f"{folder}:{t}", []).extend(f"{folder}:{e}" for e in names[:i])
    return arrows, targets


def target_sources(folder, names):
    """stem -> target, from add_library(NAME ...) in the folder's CMakeLists.txt."""
    path = os.path.join(ROOT, folder, "CMakeLists.txt")
    owner = {}
    if not os.path.exists(path):
        return owner
    text = open(path, encoding="utf-8").read()
    for m in re.finditer(r"add_library\(\s*(\w+)([^)]*)\)", text):
        if m.group(1) in names:
            for word in m.group(2).split():
                if word.endswith(".cpp"):
                    owner[os.path.splitext(word)[0]] = m.group(1)
    return owner


def main():
    doc = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "..", "shared", "ARCHITECTURE.md")
    arrows, targets = read_diagram(doc)
    owners = {f: target_sources(f, names) for f, names in targets.items() if names}

    def box_of(path):
        folder = max((f for f in targets if path.startswith(f + "/")), key=len, default=None)
        if folder is None or not targets[folder]:
            return folder
        stem = os.path.splitext(os.path.basename(path))[0]
        return f"{folder}:{owners[folder].get(stem, targets[folder][0])}"

    def expand(name):
        # An arrow to a split folder reaches all of its targets.
        if name in targets and targets[name]:
            return [f"{name}:{t}" for t in targets[name]]
        return [name]

    def reachable(start):
        seen, todo = {start}, [start]
        while todo:
            for a in arrows.get(todo.pop(), []):
                for b in expand(a):
                    if b not in seen:
                        seen.add(b)
                        todo.append(b)
        return seen

    problems = 0
    for folder in sorted(targets):
        base = os.path.join(ROOT, folder)
        if not os.path.isdir(base):
            continue
        for name in sorted(os.listdir(base)):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            rel = f"{folder}/{name}"
            box = box_of(rel)
            allowed = reachable(box)
            for number, line in enumerate(open(os.path.join(base, name), encoding="utf-8"), 1):
                m = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
                if not m:
                    continue
                included = box_of(m.group(1)) if "/" in m.group(1) else box
                if included is not None and included not in allowed:
                    print(f"{rel}:{number}: includes {m.group(1)}: {box} may not include {included}")
                    problems += 1
    print(f"layer check: {problems} upward includes")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
