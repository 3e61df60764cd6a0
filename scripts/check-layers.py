#!/usr/bin/env python3
"""Fails when a folder includes from a folder above it.

The layers, top to bottom: apps, control, signing, store, token, result_codes, device, codec, alglib, platform.
A source may include its own layer and any layer below it. Tests and test helpers (files ending
in _test.cpp, folders named testing/, and the tests/, bench/, fuzz/ and examples/ trees) sit
above everything and are not checked.
Usage: check-layers.py [SOURCE_ROOT]
"""
import pathlib
import re
import sys

LAYERS = ["apps", "control", "signing", "store", "token", "result_codes", "device", "codec", "alglib", "platform"]
RANK = {name: i for i, name in enumerate(LAYERS)}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.MULTILINE)


def is_test_code(path: pathlib.Path) -> bool:
    return path.name.endswith("_test.cpp") or "testing" in path.parts


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    problems = []
    for layer in LAYERS:
        for path in sorted((root / layer).rglob("*")):
            if path.suffix not in (".h", ".cpp") or is_test_code(path.relative_to(root)):
                continue
            for target in INCLUDE.findall(path.read_text(errors="replace")):
                if target in RANK and RANK[target] < RANK[layer]:
                    problems.append(f"{path.relative_to(root)}: includes {target}/, a layer above {layer}/")
    for p in problems:
        print(p)
    print(f"{len(problems)} upward include(s)" if problems else "layers: every include points down")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
