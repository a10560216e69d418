#!/usr/bin/env bash
# Installs what is missing, builds tessaly, and runs it with the given arguments:
#   ./tessaly.sh photo.jpg      writes photo.xps beside photo.jpg
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/setup"
cmake -S "$here" -B "$here/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build/release" -j "$(nproc)" --target tessaly >/dev/null
exec "$here/build/release/tessaly" "$@"
