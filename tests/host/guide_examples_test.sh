#!/usr/bin/env bash
# The checker of the guide's examples finds a stale block, and --update mends it.
# Usage: guide_examples_test.sh ORVELT SCRATCH VERSION
set -u
here=$(dirname "$0")
orvelt=$1 scratch=$2 version=$3
rm -rf "$scratch" && mkdir -p "$scratch"
page=$scratch/page.md
cp "$here/guide_examples_fixture.md" "$page"
fail() { echo "FAIL: $*" >&2; exit 1; }
python3 "$here/guide_examples.py" "$orvelt" "$scratch/runs" "$page" 2>"$scratch/stale.txt" &&
  fail "the stale page passed"
[ "$(grep -c 'is not what the run prints' "$scratch/stale.txt")" = 2 ] ||
  fail "not both stale blocks were found: $(cat "$scratch/stale.txt")"
python3 "$here/guide_examples.py" "$orvelt" "$scratch/runs" --update "$page" >/dev/null ||
  fail "--update did not mend the page"
python3 "$here/guide_examples.py" "$orvelt" "$scratch/runs" "$page" >/dev/null ||
  fail "the mended page does not pass"
grep -qx "Orvelt $version" "$page" || fail "the version block is not 'Orvelt $version'"
grep -qxF "   OWNERNAME	= Ann" "$page" || fail "the indented block does not show the file's owner: $(cat "$page")"
grep -q "^  > orvelt -console -get ownerdata$" "$page" || fail "the prompt line is gone"
# A text block that says nothing of where it comes from is refused.
printf '```text\nmade by hand\n```\n' >"$scratch/hand.md"
python3 "$here/guide_examples.py" "$orvelt" "$scratch/runs" "$scratch/hand.md" 2>/dev/null &&
  fail "a text block without its source passed"
# An example whose block was never closed is refused, not rewritten up to the next fence.
printf '<!-- example: -console -version -->\n```text\ntext\n```bat\necho\n```\n' >"$scratch/open.md"
cp "$scratch/open.md" "$scratch/open.before"
python3 "$here/guide_examples.py" "$orvelt" "$scratch/runs" --update "$scratch/open.md" 2>/dev/null &&
  fail "an example block holding a fence passed"
cmp -s "$scratch/open.md" "$scratch/open.before" || fail "an example block holding a fence was rewritten"
# A link to a page that is not there, or to a heading a page lacks, is refused.
printf '# Top\n\n[a](#top) [b](page.md#nowhere)\n' >"$scratch/links.md"
python3 "$here/guide_examples.py" "$orvelt" "$scratch/runs" "$scratch/links.md" "$page" 2>"$scratch/links.txt" &&
  fail "a link to a missing heading passed"
grep -q "the link 'page.md#nowhere' names no heading" "$scratch/links.txt" || fail "$(cat "$scratch/links.txt")"
grep -q "'#top'" "$scratch/links.txt" && fail "a link to a heading that is there was refused"
printf '[c](gone.md)\n' >"$scratch/gone.md.page.md"
python3 "$here/guide_examples.py" "$orvelt" "$scratch/runs" "$scratch/gone.md.page.md" 2>/dev/null &&
  fail "a link to a missing page passed"
echo "ok: stale blocks found and mended; a block without its source and a dead link refused"
