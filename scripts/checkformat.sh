#!/usr/bin/env bash
# Fails when a C++ file of the tree is not formatted as the root .clang-format says; names each file that drifts.
# Mend with: git ls-files '*.cpp' '*.h' | xargs clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
