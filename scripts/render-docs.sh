#!/usr/bin/env bash
# Renders every picture of the guide from its source: docs/NAME.dot becomes
# docs/NAME.svg (Graphviz dot, installed by scripts/install-deps.sh). The
# picture carries the SHA-256 of its source, so the docs check in the tests
# (scripts/check_docs.py) knows a picture that was not made from the current
# source. Run it after editing a .dot file and commit both.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v dot >/dev/null || { echo "render-docs: dot not found (bash scripts/install-deps.sh)" >&2; exit 1; }
for source in docs/*.dot; do
  [ -e "$source" ] || continue
  picture="${source%.dot}.svg"
  sum=$(sha256sum "$source" | cut -d' ' -f1)
  dot -Tsvg "$source" | sed "1a <!-- made from $(basename "$source") sha256 $sum by scripts/render-docs.sh -->" > "$picture.tmp"
  mv "$picture.tmp" "$picture"
  echo "render-docs: $picture"
done
