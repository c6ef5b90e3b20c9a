#!/usr/bin/env bash
# Starts the launcher on a demo installation in a folder of the user's: the stand-in
# SteamCMD installs the stand-in game server there when Start is pressed, and a local
# port-test service answers the network checks. Extra arguments go to the launcher.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN="$PWD/build/bin"
DEMO="${DSL_DEMO_FOLDER:-$HOME/DedicatedServerLauncherDemo}"
DEMO="${DEMO%/}/"
CONFIG="${DEMO}TarvosDriftlandsDedicatedServer/TarvosSandbox/Saved/Config/WindowsServer"

# First run: settings that keep the demo on this machine (the server and its checks
# use 127.0.0.1 only).
if [[ ! -e "$CONFIG/Engine.ini" ]]; then
  mkdir -p "$CONFIG"
  printf '[OnlineSubsystem]\r\nServerName=My demo server\r\n[OnlineSubsystem]\r\nDedicatedServerLauncherMultihomeEnabled=True\r\n[OnlineSubsystem]\r\nDedicatedServerLauncherMultihomeIP=127.0.0.1\r\n' > "$CONFIG/Engine.ini"
  printf '[ServerSettings]\r\nAdminPassword=change-me-please\r\n' > "$CONFIG/ServerSettings.ini"
  printf '[RconPlugin]\r\nRconEnabled=True\r\n[RconPlugin]\r\nRconPassword=demo-rcon-password\r\n' > "$CONFIG/Game.ini"
  echo "Demo installation prepared in $DEMO"
fi

# The services the launcher talks to, our own on loopback: the port-test service and
# a bug-report receiver that keeps reports in the demo folder.
PIDS=()
OUTPUTS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -f "${OUTPUTS[@]}"
}
trap cleanup EXIT
# Starts a service on 127.0.0.1 with a free port; the address it chose goes to the
# variable named first.
start_service() {
  local variable=$1 program=$2
  shift 2
  local output
  output=$(mktemp)
  OUTPUTS+=("$output")
  "$BIN/$program" --listen 127.0.0.1:0 "$@" >"$output" 2>&1 &
  PIDS+=($!)
  local address=""
  for _ in $(seq 1 50); do
    address=$(head -n 1 "$output" 2>/dev/null || true)
    [[ "$address" == *:* ]] && break
    sleep 0.1
  done
  [[ "$address" == *:* ]] || { echo "$program did not start: $(cat "$output")" >&2; exit 1; }
  printf -v "$variable" '%s' "$address"
}
start_service PORTTEST PortTestService
mkdir -p "${DEMO}BugReports"
start_service BUGREPORTS BugReportReceiver --store "${DEMO}BugReports"

ARGS=(-basefolder "$DEMO" -porttestserver "$PORTTEST" -bugreportserver "$BUGREPORTS")
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display found: running the launcher without a window (-headless); stop it with Ctrl+C. Its log is in ${DEMO}Logs/."
  ARGS+=(-headless)
fi
"$BIN/DedicatedServerLauncher" "${ARGS[@]}" "$@"
