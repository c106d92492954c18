#!/usr/bin/env python3
"""The guide's example outputs, run: each ```text block after an example comment must be
what the host program prints, so that no output in the guide is copied by hand.

    guide_examples.py ORVELT SCRATCH [--update] PAGE_OR_FOLDER...

A page marks a block with a comment right before its fence. The simple form

    <!-- example: -console -get ownerdata -->

runs `orvelt -console -get ownerdata` on a fresh simulated machine (one that was never
initialized) in an empty folder; the block holds what it printed, standard output and
standard error as they came. A comment of several lines adds steps before it, run in order; the heading's run (if
the heading names one) comes last:

    <!-- example: ARGS         the run whose output goes into the block
         on: MACHINE           the machine prepared as MACHINES below says
         first: ARGS           a run whose output is not shown
         example: ARGS         another run whose output goes into the block, before
         file: NAME            the contents of NAME after the runs before it
         shell: COMMAND        a command line of another program (sqlite3, jq), run by sh
                               in the folder, `orvelt` on its path; its output goes into
                               the block
         copy: PATH            a file of the sources (PATH from the repository's top) put
                               into the folder
         show: prompt          each run's output is preceded by "> orvelt ARGS" -->

"ARGS | head -N" keeps the first N lines of a run's output.

An example's block may have a language (```json). A block marked `<!-- file: NAME -->` is a file of its page: every example of the page runs
in a folder that holds it. A ```text block that no example makes must say where it comes
from, in a comment `<!-- output: ... -->` before its fence (a picture, a Windows-only
text); the check fails on a ```text block without either. It also fails on a link to a
file that does not exist, or to a heading that a checked page does not have.

Arguments are split as a POSIX shell splits them, but a backslash is a character like any
other (as on a Windows command line). With --update the blocks are rewritten in place.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

# The prepared machines: environment, then the runs that set them up.
INITIALIZED = ["-silent", "-initialize"]
MACHINES = {
    # The machine of the guide's -get, -json and -output-table examples.
    "pc042": (
        {"ORVELT_SIMULATED_SERIAL": "5CG1234XYZ", "ORVELT_SIMULATED_COMPUTERNAME": "PC042"},
        [
            INITIALIZED,
            ["-silent", "-set", "OWNERDATA.OWNERNAME=Smith, Ann", "OWNERDATA.LOCATION=Building 4",
             "USERDEVICE.Room=4.12", "NETWORKCONNECTION.NUMNICS=1",
             "NETWORKCONNECTION.IPADDRESS1=10.0.0.5", "NETWORKCONNECTION.SUBNETMASK1=255.255.255.0"],
        ],
    ),
    # The machine of the box pictures (docs/screenshots/make.sh sets the same).
    "ann": (
        {"ORVELT_SIMULATED_SERIAL": "5CG1234XYZ", "ORVELT_SIMULATED_COMPUTERNAME": "PC042"},
        [
            INITIALIZED,
            ["-silent", "-set", "OWNERDATA.OWNERNAME=Ann", "OWNERDATA.DEPARTMENT=Finance",
             "OWNERDATA.LOCATION=Building 4", "LEASEDATA.LEASE_START_DATE=20241120",
             "LEASEDATA.LEASE_TERM=36", "USERDEVICE.Room=4.12", "NETWORKCONNECTION.NUMNICS=1",
             "NETWORKCONNECTION.GATEWAY=10.0.0.1", "NETWORKCONNECTION.IPADDRESS1=10.0.0.5",
             "NETWORKCONNECTION.SUBNETMASK1=255.255.255.0", "NETWORKCONNECTION.SYSTEMNAME=PC042"],
        ],
    ),
    # Two more machines of the merge's example, beside pc042.
    "pc043": (
        {"ORVELT_SIMULATED_SERIAL": "5CG1234XZZ", "ORVELT_SIMULATED_COMPUTERNAME": "PC043"},
        [
            INITIALIZED,
            ["-silent", "-set", "OWNERDATA.OWNERNAME=Bob Jones", "LEASEDATA.LEASE_START_DATE=20241120",
             "LEASEDATA.LEASE_TERM=36", "USERDEVICE.Desk=7", "USERDEVICE.Room=1.01",
             "NETWORKCONNECTION.NUMNICS=2", "NETWORKCONNECTION.IPADDRESS2=10.0.1.2"],
        ],
    ),
    "pc044": (
        {"ORVELT_SIMULATED_SERIAL": "5CG1235AAA", "ORVELT_SIMULATED_COMPUTERNAME": "PC044"},
        [
            INITIALIZED,
            ["-silent", "-set", "OWNERDATA.LOCATION=Lab", "PRELOADPROFILE.IMAGE=Win11",
             "USERDEVICE.Phone=+49 30 1234"],
        ],
    ),
    # One machine's rows of two runs that differ (a renamed machine, a row copied by hand).
    "term36": ({"ORVELT_SIMULATED_SERIAL": "5CG1234XZZ"},
               [INITIALIZED, ["-silent", "-set", "LEASEDATA.LEASE_TERM=36"]]),
    "term48": ({"ORVELT_SIMULATED_SERIAL": "5CG1234XZZ"},
               [INITIALIZED, ["-silent", "-set", "LEASEDATA.LEASE_TERM=48"]]),
    # The machine of the README's export file.
    "export": ({}, [INITIALIZED, ["-silent", "-set", "OWNERDATA.OWNERNAME=Ann",
                                  "LEASEDATA.LEASE_START_DATE=20241120", "NETWORKCONNECTION.NUMNICS=1",
                                  "NETWORKCONNECTION.IPADDRESS1=10.0.0.5"]]),
    # The machine of the -json example.
    "json": (
        {"ORVELT_SIMULATED_SERIAL": "5CG1234XYZ", "ORVELT_SIMULATED_COMPUTERNAME": "PC042"},
        [
            INITIALIZED,
            ["-silent", "-set", "OWNERDATA.OWNERNAME=Ann", "LEASEDATA.LEASE_START_DATE=20141120",
             "LEASEDATA.LEASE_TERM=36", "USERDEVICE.Room=4.12", "NETWORKCONNECTION.NUMNICS=1",
             "NETWORKCONNECTION.GATEWAY=10.0.0.1", "NETWORKCONNECTION.IPADDRESS1=10.0.0.5",
             "NETWORKCONNECTION.SUBNETMASK1=255.255.255.0", "NETWORKCONNECTION.SYSTEMNAME=PC042"],
        ],
    ),
    # Values that a table cannot carry.
    "tab": (
        {"ORVELT_SIMULATED_SERIAL": "5CG1234XYZ"},
        [INITIALIZED, ["-silent", "-set", "OWNERDATA.LOCATION=Hall\t2"]],
    ),
    "keep": (
        {"ORVELT_SIMULATED_SERIAL": "5CG1234XYZ"},
        [INITIALIZED, ["-silent", "-set", "OWNERDATA.LOCATION=<keep>"]],
    ),
    # An initialized machine that holds nothing.
    "empty": ({"ORVELT_SIMULATED_SERIAL": "5CG1234XYZ", "ORVELT_SIMULATED_COMPUTERNAME": "PC042"},
              [INITIALIZED]),
}

COMMENT = re.compile(r"<!--\s*(example|output|file):(.*?)-->", re.S)


def split(args):
    lexer = __import__("shlex").shlex(args, posix=True)
    lexer.whitespace_split = True
    lexer.escape = ""
    return list(lexer)


class Failure(Exception):
    pass


def run(orvelt, folder, environment, args):
    result = subprocess.run([orvelt] + args, cwd=folder, env=environment, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    return result.stdout.decode("utf-8", "backslashreplace")


def output_of(orvelt, scratch, files, steps):
    folder = tempfile.mkdtemp(dir=scratch)
    try:
        for name, text in files.items():
            with open(os.path.join(folder, name), "w", encoding="utf-8", newline="") as f:
                f.write(text)
        # `orvelt` in a shell step is the host program.
        path = os.path.dirname(orvelt) + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")
        environment = {"PATH": path, "LC_ALL": "C.UTF-8",
                       "ORVELT_SIMULATED_FIRMWARE": os.path.join(folder, "machine.bin")}
        prompt = False
        shown = ""
        for key, value in steps:
            if key == "on":
                if value not in MACHINES:
                    raise Failure(f"no machine '{value}' (the checker's MACHINES name them)")
                variables, runs = MACHINES[value]
                environment.update(variables)
                for args in runs:
                    run(orvelt, folder, environment, args)
            elif key == "first":
                run(orvelt, folder, environment, split(value))
            elif key == "show":
                if value != "prompt":
                    raise Failure(f"show: {value}: only 'prompt' is known")
                prompt = True
            elif key == "shell":
                result = subprocess.run(["sh", "-c", value], cwd=folder, env=environment,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, timeout=60)
                if result.returncode == 127:
                    raise Failure(f"shell: {value}: a program is missing (scripts/install-deps.sh host)")
                text = result.stdout.decode("utf-8", "backslashreplace")
                if prompt:
                    shown += "$ " + value + "\n"
                shown += text if text.endswith("\n") or not text else text + "\n"
            elif key == "copy":
                # A file of the sources, named from the repository's top.
                source = os.path.join(os.path.dirname(__file__), "..", "..", value)
                try:
                    shutil.copy(source, os.path.join(folder, os.path.basename(value)))
                except OSError as error:
                    raise Failure(f"copy: {value}: {error.strerror}")
            elif key == "file":
                try:
                    with open(os.path.join(folder, value), encoding="utf-8-sig", newline="") as f:
                        shown += f.read().replace("\r\n", "\n")
                except OSError as error:
                    raise Failure(f"file: {value}: {error.strerror}")
            elif key == "example":
                args, _, cut = value.partition("|")
                text = run(orvelt, folder, environment, split(args))
                cut = cut.split()
                if cut:
                    if len(cut) != 2 or cut[0] != "head" or not re.fullmatch(r"-\d+", cut[1]):
                        raise Failure(f"'| {' '.join(cut)}': only '| head -N' is known")
                    text = "".join(text.splitlines(True)[: int(cut[1][1:])])
                if prompt:
                    shown += "> orvelt " + args.strip() + "\n"
                shown += text if text.endswith("\n") or not text else text + "\n"
            else:
                raise Failure(f"unknown step '{key}:'")
        return shown
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def steps_of(kind, body):
    lines = [line.strip() for line in body.splitlines()]
    steps = []
    for line in filter(None, lines[1:]):
        key, colon, value = line.partition(":")
        if not colon:
            raise Failure(f"'{line}' is no 'key: value' line")
        steps.append((key.strip(), value.strip()))
    # The heading's run is the example itself: it runs after the steps that prepare it.
    return steps + [(kind, lines[0])] if lines[0] else steps


def blocks(text):
    """Each fenced block with the comment right before it: (comment kind, body, fence
    start, content start, content end, indent, language)."""
    found = []
    position = 0
    while True:
        fence = re.compile(r"^( *)```(\w*)\n", re.M).search(text, position)
        if not fence:
            return found
        indent, language = fence.group(1), fence.group(2)
        close = re.compile("^" + indent + r"```\s*$", re.M).search(text, fence.end())
        if not close:
            raise Failure(f"a fence at offset {fence.start()} is never closed")
        before = text[: fence.start()].rstrip()
        kind = body = None
        if before.endswith("-->"):
            start = before.rfind("<!--")
            match = COMMENT.fullmatch(before[start:])
            if match:
                kind, body = match.group(1), match.group(2)
        found.append((kind, body, fence.start(), fence.end(), close.start(), indent, language))
        position = close.end()


def check_page(orvelt, scratch, path, update):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    problems = []
    files = {}
    for kind, body, _, start, end, indent, _ in blocks(text):
        if kind == "file":
            content = text[start:end]
            files[body.strip()] = "".join(line[len(indent):] if line.startswith(indent) else line
                                          for line in content.splitlines(True))
    edits = []
    count = 0
    for kind, body, at, start, end, indent, language in blocks(text):
        line = text.count("\n", 0, at) + 1
        if kind == "example":
            count += 1
            if re.search(r"^ *```", text[start:end], re.M):
                # A fence inside: the block's own closing fence is missing, and an update
                # would swallow what stands up to the next one.
                problems.append(f"{path}:{line}: the example's block holds a fence: close it first")
                continue
            try:
                shown = output_of(orvelt, scratch, files, steps_of(kind, body))
            except Failure as failure:
                problems.append(f"{path}:{line}: {failure}")
                continue
            wanted = "".join(indent + l if l.strip() else l for l in shown.splitlines(True))
            if text[start:end] != wanted:
                if update:
                    edits.append((start, end, wanted))
                else:
                    problems.append(f"{path}:{line}: the block is not what the run prints; it prints:\n"
                                    + wanted)
        elif language == "text" and kind != "output":
            problems.append(f"{path}:{line}: a ```text block that no example makes must say where it "
                            "comes from (<!-- output: ... -->)")
    for start, end, wanted in reversed(edits):
        text = text[:start] + wanted + text[end:]
    if edits:
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    return count, problems


def slug(heading):
    """The anchor a heading gets, as the Markdown of the code hosts makes it."""
    heading = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return heading.replace(" ", "-")


def check_links(pages):
    """Every link to a page of the guide, and to a heading in it, leads somewhere."""
    problems = []
    anchors = {}
    for page in pages:
        with open(page, encoding="utf-8") as f:
            text = re.sub(r"^ *```.*?^ *```", "", f.read(), flags=re.M | re.S)
        anchors[os.path.abspath(page)] = (text, {slug(h) for h in re.findall(r"^#+ (.*)$", text, re.M)})
    for page, (text, _) in anchors.items():
        for target in re.findall(r"\]\(([^)\s]+)\)", text):
            if re.match(r"[a-z]+:", target):
                continue
            name, _, anchor = target.partition("#")
            path = os.path.normpath(os.path.join(os.path.dirname(page), name)) if name else page
            if not os.path.exists(path):
                problems.append(f"{page}: the link '{target}' names no file")
            elif anchor and path in anchors and anchor not in anchors[path][1]:
                problems.append(f"{page}: the link '{target}' names no heading of {name or 'this page'}")
    return problems


def main():
    arguments = sys.argv[1:]
    update = "--update" in arguments
    arguments = [a for a in arguments if a != "--update"]
    if len(arguments) < 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    orvelt, scratch = os.path.abspath(arguments[0]), arguments[1]
    pages = []
    for name in arguments[2:]:
        if os.path.isdir(name):
            pages += sorted(os.path.join(name, leaf) for leaf in os.listdir(name) if leaf.endswith(".md"))
        else:
            pages.append(name)
    os.makedirs(scratch, exist_ok=True)
    problems = []
    total = 0
    for page in pages:
        count, found = check_page(orvelt, scratch, page, update)
        total += count
        problems += found
    problems += check_links(pages)
    for problem in problems:
        print(problem, file=sys.stderr)
    print(f"{total} examples in {len(pages)} pages{', updated' if update else ''}; "
          f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
