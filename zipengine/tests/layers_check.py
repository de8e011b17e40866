"""Fails when a source of a lower layer includes a header of the run's layers.

The lower layers (util, platform, format, names) work without the run state:
what they need comes in as parameters. An include of "frame/run_state.h",
or of any other header of the run's folders, is how that breaks first.

Usage: layers_check.py ENGINE-DIR LOWER-FOLDER... --run-layers RUN-FOLDER...
       layers_check.py --self-test
"""
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def violations(engine_dir, lower, run_layers):
    """[(source path, included header)] for every include that reaches up."""
    found = []
    for folder in lower:
        directory = os.path.join(engine_dir, folder)
        for name in sorted(os.listdir(directory)):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(directory, name)
            with open(path, encoding="utf-8") as stream:
                text = stream.read()
            for header in INCLUDE.findall(text):
                top = header.split("/", 1)[0] if "/" in header else None
                if top in run_layers:
                    found.append((os.path.join(folder, name), header))
                elif top is None and not os.path.exists(os.path.join(engine_dir, "include", header)):
                    # A bare name is a public header or nothing of ours.
                    for layer in run_layers:
                        if os.path.exists(os.path.join(engine_dir, layer, header)):
                            found.append((os.path.join(folder, name), header))
    return found


def self_test():
    """The check itself finds an include of the run state, by folder and by bare name."""
    with tempfile.TemporaryDirectory() as root:
        for folder in ("util", "frame", "include"):
            os.mkdir(os.path.join(root, folder))
        open(os.path.join(root, "frame", "run_state.h"), "w").close()
        open(os.path.join(root, "include", "engine.h"), "w").close()
        with open(os.path.join(root, "util", "ok.cpp"), "w") as stream:
            stream.write('#include "util/ok.h"\n#include "engine.h"\n#include <vector>\n')
        assert violations(root, ["util"], ["frame"]) == [], "a clean layer was refused"
        with open(os.path.join(root, "util", "bad.cpp"), "w") as stream:
            stream.write('#include "frame/run_state.h"\n  #  include "run_state.h"\n')
        found = violations(root, ["util"], ["frame"])
        assert found == [("util/bad.cpp", "frame/run_state.h"), ("util/bad.cpp", "run_state.h")], found


def main(argv):
    if argv == ["--self-test"]:
        self_test()
        return 0
    split = argv.index("--run-layers")
    engine_dir, lower, run_layers = argv[0], argv[1:split], argv[split + 1:]
    self_test()
    found = violations(engine_dir, lower, run_layers)
    for source, header in found:
        print(f"{source}: includes {header}, a header of the run's layers")
    if found:
        print("lower layers take what they need as parameters; see zipengine/CMakeLists.txt")
        return 1
    print(f"{', '.join(lower)}: no include of the run's layers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
