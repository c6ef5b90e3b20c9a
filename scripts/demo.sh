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

# A port-test service of our own on loopback.
SERVICE_OUTPUT=$(mktemp)
"$BIN/PortTestService" --listen 127.0.0.1:0 >"$SERVICE_OUTPUT" 2>&1 &
SERVICE_PID=$!
cleanup() { kill "$SERVICE_PID" 2>/dev/null || true; wait "$SERVICE_PID" 2>/dev/null || true; rm -f "$SERVICE_OUTPUT"; }
trap cleanup EXIT
SERVICE=""
for _ in $(seq 1 50); do
  SERVICE=$(head -n 1 "$SERVICE_OUTPUT" 2>/dev/null || true)
  [[ "$SERVICE" == *:* ]] && break
  sleep 0.1
done
[[ "$SERVICE" == *:* ]] || { echo "The port-test service did not start: $(cat "$SERVICE_OUTPUT")" >&2; exit 1; }

ARGS=(-basefolder "$DEMO" -porttestserver "$SERVICE")
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display found: running the launcher without a window (-headless); stop it with Ctrl+C. Its log is in ${DEMO}Logs/."
  ARGS+=(-headless)
fi
"$BIN/DedicatedServerLauncher" "${ARGS[@]}" "$@"
