#!/usr/bin/env python3
"""The message catalogues agree with the sources: the template holds exactly
the texts that the sources mark, each catalogue translates every one of them
(nothing missing, nothing fuzzy, nothing left over), and each translation
keeps the placeholders {1}, {2}... of its English text, which the program
fills in by number.

Usage: catalogue_test.py SOURCE_ROOT
"""
import pathlib
import re
import struct
import subprocess
import sys
import tempfile

root = pathlib.Path(sys.argv[1])
template = root / "po" / "korvane-converter-cli.pot"
failures = []


def mo_entries(mo):
    """The (English, translation) pairs of the compiled catalogue `mo`."""
    magic, _, count, originals, translations = struct.unpack_from("<5I", mo)
    assert magic == 0x950412DE, "not a little-endian .mo file"

    def text(table, i):
        length, offset = struct.unpack_from("<2I", mo, table + 8 * i)
        return mo[offset:offset + length].decode("utf-8")

    return [(text(originals, i), text(translations, i)) for i in range(count)]


with tempfile.TemporaryDirectory() as folder:
    current = pathlib.Path(folder) / "current.pot"
    subprocess.run([root / "scripts" / "update-translations", "--template", current], check=True)
    if current.read_text() != template.read_text():
        failures.append(f"{template} is not what the sources mark: "
                        "run scripts/update-translations")

    for catalogue in sorted((root / "po").glob("*.po")):
        statistics = subprocess.run(
            ["msgfmt", "--check", "--statistics", "-o", f"{folder}/c.mo", catalogue],
            capture_output=True, text=True, env={"LC_ALL": "C"})
        if statistics.returncode != 0 or re.search(r"fuzzy|untranslated", statistics.stderr):
            failures.append(f"{catalogue.name}: {statistics.stderr.strip()}")
        compared = subprocess.run(["msgcmp", "--use-untranslated", catalogue, template],
                                  capture_output=True, text=True, env={"LC_ALL": "C"})
        if compared.returncode != 0:
            failures.append(f"{catalogue.name} and the template differ: {compared.stderr.strip()}")
        obsolete = subprocess.run(["msgattrib", "--only-obsolete", catalogue],
                                  capture_output=True, text=True, check=True).stdout
        if obsolete.strip():
            failures.append(f"{catalogue.name} keeps texts the sources no longer have")
        for english, translation in mo_entries(pathlib.Path(f"{folder}/c.mo").read_bytes()):
            placeholders = sorted(re.findall(r"\{[1-9]\}", english))
            if english and sorted(re.findall(r"\{[1-9]\}", translation)) != placeholders:
                failures.append(f"{catalogue.name}: {english!r} -> {translation!r} "
                                f"does not keep {placeholders}")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
