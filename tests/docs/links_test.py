#!/usr/bin/env python3
"""Every relative link of the project's Markdown files resolves: the file or
folder it names exists, and a #fragment names a heading of the file it
points to (as the heading's anchor is made on the project's forge: lower
case, punctuation dropped, spaces as hyphens). Links to the web are not
followed.
Usage: links_test.py PROJECT_ROOT"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1]).resolve()
documents = sorted([*root.glob("*.md"), *root.glob("docs/**/*.md")])
link = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
code_span = re.compile(r"`[^`]*`")


def anchors(path):
    found = set()
    in_fence = False
    for line in path.read_text(encoding="utf-8").splitlines():
        if line.startswith("```"):
            in_fence = not in_fence
        if in_fence or not line.startswith("#"):
            continue
        title = line.lstrip("#").strip().lower()
        title = re.sub(r"[^\w\- ]", "", title)
        found.add(title.replace(" ", "-"))
    return found


failures = []
for document in documents:
    in_fence = False
    for number, line in enumerate(document.read_text(encoding="utf-8").splitlines(), 1):
        if line.startswith("```"):
            in_fence = not in_fence
        if in_fence or line.startswith("    "):
            continue
        for target in link.findall(code_span.sub("", line)):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                continue  # a URL
            name, _, fragment = target.partition("#")
            where = f"{document.relative_to(root)}:{number}: {target}"
            linked = (document.parent / name).resolve() if name else document
            if not linked.exists():
                failures.append(f"{where}: no such file")
            elif fragment and (linked.suffix != ".md" or fragment not in anchors(linked)):
                failures.append(f"{where}: no such heading")

if not documents:
    failures.append(f"no Markdown files under {root}")
for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
if failures:
    sys.exit(1)
print(f"Every relative link of {len(documents)} Markdown files resolves.")
