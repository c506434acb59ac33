#!/usr/bin/env bash
# Runs the server-function tests with Node and the official JavaScript client.
#   run_tests.sh <work dir> <supabase/functions dir> [test file ...]   (default: every *.test.mjs)
# The npm packages are installed into the work dir (in the build tree), never into the product.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$1
functions=$(cd "$2" && pwd)
mkdir -p "$work"
cp "$here/package.json" "$here/package-lock.json" "$here"/*.mjs "$work/"
if ! cmp -s "$here/package-lock.json" "$work/node_modules/.teq-lock" 2>/dev/null; then
  (cd "$work" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$here/package-lock.json" "$work/node_modules/.teq-lock"
fi
shift 2
tests=("$@")
[ ${#tests[@]} -gt 0 ] || tests=(./*.test.mjs)
cd "$work"
TEQ_DELETE_USER_HANDLER="$functions/delete-user/handler.js" exec node --test "${tests[@]}"
