#!/usr/bin/env bash
# Prints docs/README.md as the README at the top of the zip and of the installed folder:
# its links to the pages beside it get "docs/", its links to "../" lose it.
#   packaging/top-readme.sh docs/README.md >README.md
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: packaging/top-readme.sh docs/README.md" >&2; exit 2; }
sed -E 's#\]\(([^)#:][^):]*)\)#](docs/\1)#g; s#\]\(docs/\.\./#](#g' "$1"
