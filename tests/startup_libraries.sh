#!/usr/bin/env bash
# startup_libraries.sh PROGRAM: the shared libraries the dynamic loader maps when PROGRAM starts include
# libcurl (so the listing worked) and none of those that only one command needs and opens itself.
set -euo pipefail
loaded=$(LD_TRACE_LOADED_OBJECTS=1 "$1")
grep -q 'libcurl\.so' <<<"$loaded" || { echo "no loader listing: $loaded" >&2; exit 1; }
if deferred=$(grep -E 'lib(secret|archive|glib|gio|gobject|jq|onig|sqlite3)' <<<"$loaded"); then
  echo "mapped at every start, though opened when needed: $deferred" >&2
  exit 1
fi
