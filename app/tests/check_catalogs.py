#!/usr/bin/env python3
"""Every user-visible text has a finished Japanese and Chinese translation, and every
counted text ("%n") its English plural forms.

lupdate reads the application's sources into copies of the catalogs (the checked-in ones
are left alone); the check fails on any entry that is unfinished (a text added to the code
and not translated yet), empty, or vanished (a catalog entry whose text the code no longer
has), naming each one. Run `cmake --build BUILD --target update_translations` to bring the
catalogs up to date, then translate what it added.

usage: check_catalogs.py CMAKE GENERATE_LUPDATE_PROJECT LUPDATE PROJECT_IN [--pluralonly PROJECT_IN]
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET


def faults(catalog):
    out = []
    for context in ET.parse(catalog).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            translation = message.find("translation")
            kind = translation.get("type") if translation is not None else "missing"
            forms = [f.text or "" for f in translation.iter("numerusform")] if translation is not None else []
            text = (translation.text or "") if translation is not None else ""
            empty = not any(forms) if message.get("numerus") == "yes" else not text.strip()
            if kind in ("unfinished", "vanished", "obsolete", "missing") or empty:
                out.append(f"{os.path.basename(catalog)}: {name}: {kind or 'empty'}: {message.findtext('source')}")
    return out


def check(cmake, generator, lupdate, project_in, options, folder):
    project = os.path.join(folder, os.path.basename(project_in) + ".json")
    subprocess.run([cmake, f"-DIN_FILE={project_in}", f"-DOUT_FILE={project}", "-P", generator], check=True)
    with open(project) as f:
        description = json.load(f)
    copies = []
    for catalog in description["translations"]:
        copy = os.path.join(folder, os.path.basename(catalog))
        shutil.copyfile(catalog, copy)
        copies.append(copy)
    description["translations"] = copies
    with open(project, "w") as f:
        json.dump(description, f)
    subprocess.run([lupdate, "-silent", *options, "-project", project], check=True)
    return [p for copy in copies for p in faults(copy)]


def main():
    cmake, generator, lupdate, project_in = sys.argv[1:5]
    projects = [(project_in, [])]
    rest = sys.argv[5:]
    while rest[:1] == ["--pluralonly"]:
        projects.append((rest[1], ["-pluralonly"]))
        rest = rest[2:]
    with tempfile.TemporaryDirectory() as folder:
        problems = [p for project, options in projects
                    for p in check(cmake, generator, lupdate, project, options, folder)]
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} catalog entries need work", file=sys.stderr)
        return 1
    print("every text is translated")
    return 0


if __name__ == "__main__":
    sys.exit(main())
