#!/usr/bin/env python3
"""Checks the relative links of Markdown files: each must name a file or
folder that exists, and a #fragment into a Markdown file a heading it has
(the slug a Markdown renderer gives it: lower case, punctuation dropped,
spaces as hyphens). Links to other sites and mail are not followed.

Usage: check_links.py FILE_OR_FOLDER...   (folders: every .md file in them)
Exit status 1 when a link is broken, each named on a line of its own."""

import os
import re
import sys

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^\s*```")


def slug(heading):
    text = re.sub(r"`", "", heading.strip().lower())
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def lines_outside_code(path):
    inside = False
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if FENCE.match(line):
                inside = not inside
                continue
            if not inside:
                yield number, line


def anchors(path):
    return {slug(m.group(1)) for _, line in lines_outside_code(path) if (m := HEADING.match(line))}


def markdown_files(arguments):
    for argument in arguments:
        if os.path.isdir(argument):
            for root, _, names in os.walk(argument):
                yield from (os.path.join(root, n) for n in sorted(names) if n.endswith(".md"))
        else:
            yield argument


def main(arguments):
    broken = []
    checked = 0
    for path in markdown_files(arguments):
        for number, line in lines_outside_code(path):
            # Inline code is no link.
            for target in LINK.findall(re.sub(r"`[^`]*`", "", line)):
                if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                    continue  # another site, mail
                checked += 1
                file, _, fragment = target.partition("#")
                where = os.path.normpath(os.path.join(os.path.dirname(path), file)) if file else path
                if not os.path.exists(where):
                    broken.append(f"{path}:{number}: {target}: no such file")
                elif fragment and where.endswith(".md") and fragment not in anchors(where):
                    broken.append(f"{path}:{number}: {target}: no such heading in {where}")
    for line in broken:
        print(line)
    print(f"links: {checked} checked, {len(broken)} broken")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
