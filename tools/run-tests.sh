#!/usr/bin/env bash
# Checks the formatting, then configures, builds and runs every test: once optimised, once under
# AddressSanitizer and UndefinedBehaviorSanitizer; then the threaded runs
# under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
tools/check-format.sh
cmake --workflow --preset default
cmake --workflow --preset asan
cmake --workflow --preset tsan
