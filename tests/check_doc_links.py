#!/usr/bin/env python3
"""Fails when a relative link in the project's Markdown does not resolve.

    check_doc_links.py CHECKOUT

Reads README.md and CHANGELOG.md at the top of CHECKOUT and every .md file under docs/. Each
link or picture whose target has no scheme (no http:, https:, mailto:) must name a file or
folder that exists, relative to the page; a #fragment must name a heading of the page it
points to, as GitHub makes its anchors, or an HTML id or name there. Links inside code blocks
and code spans are text, not links. Prints each broken link as FILE:LINE: and why; exit
status 1 when there is one, 0 when there is none.
"""
import os
import re
import sys
import urllib.parse

FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
CODE_SPAN = re.compile(r"(`+)(.+?)\1")
# [text](target "title") and ![alt](target): the target up to a space or the closing bracket.
INLINE = re.compile(r"!?\[(?:[^\[\]]|\[[^\[\]]*\])*\]\(\s*<?([^)\s>]*)>?(?:\s+[\"'(][^)]*)?\)")
REFERENCE = re.compile(r"^ {0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+.*)?$")
HEADING = re.compile(r"^ {0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
HTML_ID = re.compile(r"<[^>]+\b(?:id|name)\s*=\s*[\"']([^\"']+)[\"']", re.IGNORECASE)


def lines_outside_code(text):
    """Yields (number, line) for every line outside fenced code blocks."""
    fence = None
    for number, line in enumerate(text.splitlines(), 1):
        opened = FENCE.match(line)
        if fence is None and opened:
            fence = opened.group(1)[0] * len(opened.group(1))
            continue
        if fence is not None:
            if line.strip().startswith(fence):
                fence = None
            continue
        yield number, line


def heading_text(raw):
    """A heading's text as GitHub shows it: links by their text, code and emphasis plain."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", raw)
    text = CODE_SPAN.sub(lambda span: span.group(2), text)
    text = re.sub(r"<[^>]+>", "", text)
    return re.sub(r"[*_]{1,3}(\S(?:.*?\S)?)[*_]{1,3}", r"\1", text)


def slug(text):
    """GitHub's anchor for a heading: lower case, punctuation dropped, spaces as hyphens."""
    text = heading_text(text).strip().lower()
    text = "".join(c for c in text if c.isalnum() or c in " -_")
    return text.replace(" ", "-")


def anchors_of(path, cache={}):
    if path not in cache:
        with open(path, encoding="utf-8") as page:
            text = page.read()
        found, seen = set(), {}
        for _, line in lines_outside_code(text):
            heading = HEADING.match(line)
            if heading:
                base = slug(heading.group(2))
                count = seen.get(base, 0)
                seen[base] = count + 1
                found.add(base if count == 0 else "%s-%d" % (base, count))
            found.update(HTML_ID.findall(line))
        cache[path] = found
    return cache[path]


def targets_in(text):
    """Yields (line number, target) for every link and picture outside code."""
    for number, line in lines_outside_code(text):
        reference = REFERENCE.match(line)
        if reference:
            yield number, reference.group(1)
            continue
        plain = CODE_SPAN.sub("", line)
        for link in INLINE.finditer(plain):
            yield number, link.group(1)


def problem_of(page, target):
    """Why `target`, linked from `page`, does not resolve; None where it does."""
    if not target or re.match(r"^[a-zA-Z][a-zA-Z0-9+.-]*:", target) or target.startswith("//"):
        return None
    path, _, fragment = target.partition("#")
    path = urllib.parse.unquote(path)
    if path.startswith("/"):
        return "an absolute path, which GitHub resolves against its own site, not the checkout"
    linked = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
    if not os.path.exists(linked):
        return "no such file: %s" % os.path.relpath(linked)
    if fragment:
        if os.path.isdir(linked) or not linked.endswith(".md"):
            return "an anchor into %s, which is no Markdown page" % os.path.relpath(linked)
        if urllib.parse.unquote(fragment).lower() not in {a.lower() for a in anchors_of(linked)}:
            return "no heading in %s makes the anchor #%s" % (os.path.relpath(linked), fragment)
    return None


def pages(checkout):
    for name in ("README.md", "CHANGELOG.md"):
        if os.path.isfile(os.path.join(checkout, name)):
            yield os.path.join(checkout, name)
    for folder, _, files in sorted(os.walk(os.path.join(checkout, "docs"))):
        for name in sorted(files):
            if name.endswith(".md"):
                yield os.path.join(folder, name)


def main():
    if len(sys.argv) != 2:
        print("usage: check_doc_links.py CHECKOUT", file=sys.stderr)
        return 2
    os.chdir(sys.argv[1])
    broken = checked = 0
    for page in pages("."):
        with open(page, encoding="utf-8") as text:
            for number, target in targets_in(text.read()):
                checked += 1
                why = problem_of(page, target)
                if why:
                    broken += 1
                    print("%s:%d: (%s) %s" % (os.path.relpath(page), number, target, why))
    print("%d links checked, %d broken" % (checked, broken))
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
