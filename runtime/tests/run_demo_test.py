#!/usr/bin/python3
"""The demonstration program, left alone with ORVANE_DEMO_AUTOCLOSE set,
closes its window and exits with status 0 within a few seconds; it needs
an X display (xvfb-run is used when DISPLAY is unset)."""
import os
import subprocess
import sys

demo = sys.argv[1]
env = dict(os.environ, ORVANE_DEMO_AUTOCLOSE="1", LC_ALL="C.UTF-8", TZ="UTC")
env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
command = [demo] if env.get("DISPLAY") else ["xvfb-run", "-a", demo]
try:
    status = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, timeout=60).returncode
except subprocess.TimeoutExpired:
    print("the demonstration did not close itself")
    sys.exit(1)
print(f"exit status {status}")
sys.exit(0 if status == 0 else 1)
