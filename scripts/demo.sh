#!/usr/bin/env bash
# Installs, builds and runs the wrapped orvane with its demonstration
# application. Without a DISPLAY it runs under a private Xvfb, where the
# demonstration closes itself after a few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

demo=build/runtime/orvane-demo
if [ -n "${DISPLAY:-}" ]; then
  exec "$demo" "$@"
else
  exec xvfb-run -a -s "-screen 0 1024x768x24" env ORVANE_DEMO_AUTOCLOSE=1 "$demo" "$@"
fi
