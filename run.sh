#!/usr/bin/env bash
# Sets up, builds and starts the launcher on a demo installation (see README).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/build.sh
exec ./scripts/demo.sh "$@"
