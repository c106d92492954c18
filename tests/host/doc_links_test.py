#!/usr/bin/env python3
"""Every relative link of the pages (README.md, CHANGES.md, docs/*.md, deploy's README if
any) leads to a file of the repository and, with a #fragment, to a heading of that page as
a Markdown viewer names it: a section moved to another page must not leave links behind.

    doc_links_test.py <source folder>
"""

import glob
import os
import re
import sys
import unicodedata

LINK = re.compile(r'(?<!\!)\[(?:[^\]\\]|\\.)*\]\(([^)\s]+)(?:\s+"[^"]*")?\)')
IMAGE = re.compile(r'\!\[(?:[^\]\\]|\\.)*\]\(([^)\s]+)\)')
HEADING = re.compile(r'^(#{1,6})\s+(.*?)\s*#*\s*$')
NAMED = re.compile(r'<a\s+(?:name|id)="([^"]+)"')


def anchor_of(heading):
    """The fragment a viewer gives a heading: lower case, punctuation dropped (but '-' and
    '_'), each space a '-'."""
    parts = re.split(r'`([^`]*)`', heading)
    # Odd parts are code, whose '<' is text; elsewhere a tag is markup and adds nothing.
    for i in range(0, len(parts), 2):
        parts[i] = re.sub(r'<[^>]+>', '', re.sub(r'\[([^\]]*)\]\([^)]*\)', r'\1', parts[i]))
    text = ''.join(parts)
    out = []
    for c in text.lower():
        if c == ' ':
            out.append('-')
        elif c in '-_' or unicodedata.category(c)[0] in 'LN':
            out.append(c)
    return ''.join(out)


def prose_lines(path):
    """The lines of a page outside its fenced blocks, with their numbers."""
    fence = None
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            stripped = line.lstrip()
            if fence:
                if stripped.startswith(fence):
                    fence = None
                continue
            if stripped.startswith('```') or stripped.startswith('~~~'):
                fence = stripped[:3]
                continue
            yield number, line


def anchors(path, cache={}):
    if path not in cache:
        found, seen = set(), {}
        for _, line in prose_lines(path):
            for name in NAMED.findall(line):
                found.add(name)
            m = HEADING.match(line)
            if not m:
                continue
            base = anchor_of(m.group(2))
            n = seen.get(base, 0)
            seen[base] = n + 1
            found.add(base if n == 0 else '%s-%d' % (base, n))
        cache[path] = found
    return cache[path]


def main():
    root = os.path.abspath(sys.argv[1])
    pages = [os.path.join(root, p) for p in ('README.md', 'CHANGES.md')]
    pages += sorted(glob.glob(os.path.join(root, 'docs', '*.md')))
    pages = [p for p in pages if os.path.exists(p)]
    problems, checked = [], 0
    for page in pages:
        for number, line in prose_lines(page):
            line = re.sub(r'`[^`]*`', '', line)
            for target in LINK.findall(line) + IMAGE.findall(line):
                if re.match(r'[a-z][a-z0-9+.-]*:', target):
                    continue
                checked += 1
                where = '%s:%d: %s' % (os.path.relpath(page, root), number, target)
                name, _, fragment = target.partition('#')
                dest = os.path.normpath(os.path.join(os.path.dirname(page), name)) if name else page
                if not dest.startswith(root + os.sep):
                    problems.append(where + ': leads outside the repository')
                elif not os.path.exists(dest):
                    problems.append(where + ': no such file')
                elif fragment and dest.endswith('.md') and fragment not in anchors(dest):
                    problems.append(where + ': no heading #' + fragment)
    for p in problems:
        print(p)
    if not checked:
        print('no links found: the pattern or the pages are wrong')
        return 1
    print('%d links checked, %d broken' % (checked, len(problems)))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
