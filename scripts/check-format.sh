#!/usr/bin/env bash
# Checks that every C++ source and header of the repository is formatted per .clang-format.
# Prints the files that are not and exits non-zero; `clang-format -i FILE` mends one.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null; then
  echo "check-format: clang-format is not installed (scripts/deps.sh installs it)" >&2
  exit 1
fi

# Tracked files and new ones not ignored; deleted ones that are not staged yet drop out.
mapfile -d '' listed < <(git ls-files -z --cached --others --exclude-standard -- \
  '*.cpp' '*.cc' '*.h' '*.hpp')
files=()
for f in "${listed[@]}"; do [ -f "$f" ] && files+=("$f"); done
if [ "${#files[@]}" -eq 0 ]; then
  echo "check-format: no C++ files found" >&2
  exit 1
fi

# One clang-format for all files: it names each place that differs as "file:line:col: error".
report="$(clang-format --dry-run --Werror "${files[@]}" 2>&1)" && rc=0 || rc=$?
mapfile -t bad < <(printf '%s\n' "$report" | grep -oE '^[^ :]+:[0-9]+:[0-9]+: error' |
  cut -d: -f1 | sort -u)
if [ "$rc" -ne 0 ] && [ "${#bad[@]}" -eq 0 ]; then
  printf '%s\n' "$report" >&2
  echo "check-format: clang-format failed" >&2
  exit 1
fi
if [ "${#bad[@]}" -gt 0 ]; then
  echo "check-format: ${#bad[@]} of ${#files[@]} files are not formatted per .clang-format:"
  printf '  %s\n' "${bad[@]}"
  echo "check-format: run clang-format -i on them"
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
