#!/usr/bin/env bash
# Page logic without the DOM, under Node's test runner. Europe/Berlin: the date tables cross its
# daylight-saving changes.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
cd "$here"
mapfile -t files < <(find ui -name '*.test.mjs' -not -path '*/node_modules/*' | sort)
[ "${#files[@]}" -gt 0 ] || exit 0
TZ=Europe/Berlin node --test "${files[@]}"
