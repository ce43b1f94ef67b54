#!/usr/bin/env bash
# Installs the npm packages of every folder that has a package-lock.json.
# Quick when node_modules already matches the lock file.
set -euo pipefail
cd "$(dirname "$0")/.."
while IFS= read -r lock; do
  dir=$(dirname "$lock")
  stamp="$dir/node_modules/.kz-lock-stamp"
  if [ -f "$stamp" ] && cmp -s "$lock" "$stamp"; then
    continue
  fi
  echo "install-node-deps: npm ci in $dir"
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$lock" "$stamp"
done < <(find . -name package-lock.json -not -path '*/node_modules/*' -not -path './build*' | sort)
