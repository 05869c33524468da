#!/usr/bin/env bash
# Checks (--check) or rewrites (default) the tracked C++ sources against .clang-format.
# clang-format-14 where installed (CLANG_FORMAT overrides): other versions lay some constructs out
# differently, so the check would fail on code this one accepts.
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-$(command -v clang-format-14 || echo clang-format)}
mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
[ ${#files[@]} -eq 0 ] && exit 0
if [ "${1:-}" = "--check" ]; then
  "$format" --dry-run --Werror "${files[@]}"
else
  "$format" -i "${files[@]}"
fi
