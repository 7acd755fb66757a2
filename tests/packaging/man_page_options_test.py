#!/usr/bin/env python3
"""velmora-cli --help and the manual page velmora-cli(1) name the same commands and options.

Usage: man_page_options_test.py VELMORA_CLI PAGE.scd
Compares the usage lines with the page's SYNOPSIS, line by line, and the options
that --help explains with those the page's OPTIONS section explains; every option
the page mentions anywhere must be one that --help knows.
"""
import re
import subprocess
import sys

OPTION = re.compile(r"--[a-z][a-z-]*")


def normalised(line):
    """A synopsis line without scdoc's bold and underline marks or extra blanks."""
    return " ".join(line.replace("*", "").replace("_", "").split())


def help_text(program):
    result = subprocess.run([program, "--help"], capture_output=True, text=True, check=False)
    if result.returncode != 0:
        sys.exit(f"{program} --help exited with {result.returncode}")
    return result.stdout


def help_usage_lines(text):
    lines = []
    for line in text.splitlines():
        line = line.removeprefix("usage:").strip()
        if line.startswith("velmora-cli"):
            lines.append(normalised(line))
    return lines


def help_explained_options(text):
    return {match.group(1) for match in re.finditer(r"^\s+(--[a-z][a-z-]*)", text, re.MULTILINE)}


def page_sections(page):
    sections, name = {}, None
    for line in page.splitlines():
        if line.startswith("# "):
            name = line[2:].strip()
            sections[name] = []
        elif name:
            sections[name].append(line)
    return sections


def main():
    program, page_path = sys.argv[1], sys.argv[2]
    text = help_text(program)
    with open(page_path, encoding="utf-8") as page_file:
        page = page_file.read()
    sections = page_sections(page)
    failures = []

    usage = help_usage_lines(text)
    synopsis = [normalised(line) for line in sections.get("SYNOPSIS", []) if line.strip()]
    if usage != synopsis:
        failures.append("usage lines and SYNOPSIS differ:\n  --help: %s\n  page:   %s"
                        % ("\n          ".join(usage), "\n          ".join(synopsis)))

    known = set(OPTION.findall(text))
    page_explains = {match.group(1) for line in sections.get("OPTIONS", [])
                     if (match := re.match(r"^\*(--[a-z][a-z-]*)\*", line))}
    if page_explains != known:
        failures.append(f"options in --help: {sorted(known)}; explained in the page's OPTIONS: "
                        f"{sorted(page_explains)}")
    if not help_explained_options(text) <= page_explains:
        failures.append(f"--help explains {sorted(help_explained_options(text) - page_explains)}, the page does not")
    unknown = set(OPTION.findall(page)) - known
    if unknown:
        failures.append(f"the page mentions options that --help does not know: {sorted(unknown)}")

    if not usage or not known:
        failures.append("no usage lines or options found in --help")
    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(usage)} synopsis lines and {len(known)} options compared")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
