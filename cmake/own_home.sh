#!/usr/bin/env bash
# A home of its own for a test and every program it starts: HOME and each XDG
# folder in a fresh temporary folder, whatever the caller's environment names
# (a caller's XDG_CACHE_HOME would otherwise take Mesa's shader cache and
# GStreamer's registry).
#   own_home.sh command [args...]   runs the command there, then removes it
#   . own_home.sh                   sets them in the sourcing shell (HOME is the
#                                   new folder; the script's own trap removes it)
kz_own_home() {
  HOME=$(mktemp -d)
  export HOME XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_STATE_HOME="$HOME/.local/state"
  export XDG_CACHE_HOME="$HOME/.cache" XDG_RUNTIME_DIR="$HOME/run"
  mkdir -p -m 0700 "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_CACHE_HOME"
  unset XDG_PICTURES_DIR XDG_VIDEOS_DIR KAVEX_BUS_TOKEN_CONFIG KAVEX_INSTALL_DIR
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  kz_own_home
  rc=0
  "$@" || rc=$?
  rm -rf "$HOME"
  exit $rc
fi
kz_own_home
