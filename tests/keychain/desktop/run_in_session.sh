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
  # The daemon creates and unlocks the login keyring with the password on its standard input; it may
  # return before it serves the bus on a loaded machine, so the tests start once the keyring answers to
  # its alias (or after ten seconds, when they fail and say so). It ends with the session's bus.
  keyring) exec dbus-run-session -- bash -c '
    printf %s lvc-test-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
    for _ in $(seq 100); do
      dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" &&
      dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
        org.freedesktop.Secret.Service.ReadAlias string:default 2>/dev/null | grep -q collection/login && break
      sleep 0.1
    done
    exec "$@"' _ "${run_tests[@]}" ;;
  *) echo "unknown session: $session" >&2; exit 2 ;;
esac
