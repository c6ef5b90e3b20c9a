#!/usr/bin/env bash
# Kills settings saves at random moments and fills the disk under saves and backups, for
# about five minutes (FAULT_DRILL_SECONDS chooses), and checks that no file the launcher
# writes for the operator was ever damaged. The full-disk half mounts small tmpfs file
# systems and needs root; without it, that half is skipped with a message.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh >/dev/null
exec build/bin/fault_drill --seconds "${FAULT_DRILL_SECONDS:-300}" "$@"
