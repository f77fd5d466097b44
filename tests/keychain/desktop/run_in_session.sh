#!/usr/bin/env bash
# run_in_session.sh SESSION BINARY FILTER: runs the desktop keyring tests named by FILTER in a private
# desktop session with its own home and XDG directories.
#   none     no session bus at all
#   bus      a private session bus that offers no keyring
#   keyring  a private session bus with gnome-keyring-daemon, its login keyring unlocked
# A missing tool fails the test: scripts/setup installs them.
set -euo pipefail
session=$1 binary=$2 filter=$3
need=()
[ "$session" = none ] || need+=(dbus-run-session)
[ "$session" = keyring ] && need+=(gnome-keyring-daemon)
for tool in "${need[@]}"; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/setup" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache \
  XDG_RUNTIME_DIR=$work/run LVC_CONFIG_DIR=$work/lvc
mkdir -p -m 0700 "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS LVC_KEYCHAIN_BACKEND LVC_KEYCHAIN_SERVICE GNOME_KEYRING_CONTROL

run_tests=("$binary" "--gtest_filter=$filter")
case $session in
  none) exec "${run_tests[@]}" ;;
  bus) exec dbus-run-session -- "${run_tests[@]}" ;;
  # The daemon creates and unlocks the login keyring with the password on its standard input, and
  # returns once it serves the bus; it ends with the session's bus.
  keyring) exec dbus-run-session -- bash -c \
    'printf %s lvc-test-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' \
    _ "${run_tests[@]}" ;;
  *) echo "unknown session: $session" >&2; exit 2 ;;
esac
