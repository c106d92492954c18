#!/usr/bin/env python3
"""-json's output against docs/orvelt-json.schema.json, with Debian's python3-jsonschema (its
JSON Schema 2020-12 validator).

As a module: problems(document) lists what the schema refuses in a parsed document.
As a program, for the outputs a suite kept (one -json output a file):

    json_schema.py <folder or file>...

It fails when a file does not parse or match, and when there is no file at all.
"""

import json
import os
import sys

import jsonschema

SCHEMA_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs",
                           "orvelt-json.schema.json")

with open(SCHEMA_PATH, encoding="utf-8") as _file:
    SCHEMA = json.load(_file)
jsonschema.Draft202012Validator.check_schema(SCHEMA)
VALIDATOR = jsonschema.Draft202012Validator(SCHEMA)


def problems(document):
    """What the schema refuses in the document, one line each; empty when it matches."""
    return [f"{'/'.join(str(p) for p in error.absolute_path) or '(top)'}: {error.message}"
            for error in VALIDATOR.iter_errors(document)]


def main(paths):
    files = []
    for path in paths:
        if os.path.isdir(path):
            files += [os.path.join(path, leaf) for leaf in sorted(os.listdir(path))]
        else:
            files.append(path)
    failed = 0
    for path in files:
        with open(path, "rb") as file:
            output = file.read()
        try:
            found = problems(json.loads(output.decode("utf-8")))
        except (UnicodeDecodeError, json.JSONDecodeError) as error:
            found = [f"does not parse: {error}"]
        for problem in found:
            print(f"FAIL: {path}: {problem}")
        failed += 1 if found else 0
    if not files:
        print(f"FAIL: no -json output in {' '.join(paths)}")
        failed += 1
    print(f"{len(files) - failed if files else 0} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
