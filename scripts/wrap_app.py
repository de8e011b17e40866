#!/usr/bin/python3
"""Makes a wrapped orvane: a copy of the program with a ZIP archive appended
that holds Tcl's and Tk's script libraries (under tcl8.6/ and tk8.6/) and
the files of an application directory (at the archive root; start-up
sources init_modules.tcl, orvaneCmds.tcl and spritz.tcl from there).

Local header offsets count from the start of the executable file and the
end record is the file's last 22 bytes (no archive comment).

usage: wrap_app.py --exe orvane --app DIR --output FILE
                   [--tcl-library DIR] [--tk-library DIR]
"""
import argparse
import os
import shutil
import sys
import zipfile


def add_tree(archive, source, prefix):
    """Adds a directory tree under prefix, following symbolic links (a link
    to a directory becomes a directory of the archive); sorted for
    reproducible archives."""
    archive.writestr(zipfile.ZipInfo(prefix + "/"), b"")
    for root, dirs, files in os.walk(source, followlinks=True):
        dirs.sort()
        relative = os.path.relpath(root, source)
        base = prefix if relative == "." else prefix + "/" + relative.replace(os.sep, "/")
        for d in dirs:
            archive.writestr(zipfile.ZipInfo(base + "/" + d + "/"), b"")
        for f in sorted(files):
            path = os.path.join(root, f)
            if not os.path.isfile(path):  # dangling links are left out
                continue
            if f.endswith(".tcl") and add_relocated_script(archive, path, base + "/" + f, source, prefix):
                continue
            archive.write(path, base + "/" + f, compress_type=zipfile.ZIP_DEFLATED)


def add_relocated_script(archive, path, name, source, prefix):
    """A library script that names the library's installed directory (as
    Debian's tm.tcl names its module directory) names its place in the mount
    instead, so the wrapped program reads nothing of the installed copy."""
    with open(path, "rb") as f:
        text = f.read()
    installed = {os.path.abspath(source).encode(), os.path.realpath(source).encode()}
    if not any(directory in text for directory in installed):
        return False
    for directory in installed:
        text = text.replace(directory, ("/" + prefix).encode())
    info = zipfile.ZipInfo.from_file(path, name)
    info.compress_type = zipfile.ZIP_DEFLATED
    archive.writestr(info, text)
    return True


def add_app(archive, app_dir):
    for root, dirs, files in os.walk(app_dir, followlinks=True):
        dirs.sort()
        relative = os.path.relpath(root, app_dir)
        for f in sorted(files):
            name = f if relative == "." else relative.replace(os.sep, "/") + "/" + f
            archive.write(os.path.join(root, f), name, compress_type=zipfile.ZIP_DEFLATED)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--exe", required=True, help="the orvane program to copy")
    parser.add_argument("--app", required=True, help="application directory")
    parser.add_argument("--output", required=True, help="the wrapped program to write")
    parser.add_argument("--tcl-library", default="/usr/share/tcltk/tcl8.6")
    parser.add_argument("--tk-library", default="/usr/share/tcltk/tk8.6")
    args = parser.parse_args()

    partial = args.output + ".partial"
    try:
        shutil.copyfile(args.exe, partial)
        # Appending to a file that is not an archive starts a new archive
        # after its data; offsets are written as positions in the whole file.
        with zipfile.ZipFile(partial, "a") as archive:
            add_tree(archive, args.tcl_library, "tcl8.6")
            add_tree(archive, args.tk_library, "tk8.6")
            add_app(archive, args.app)
        os.chmod(partial, 0o755)
        os.replace(partial, args.output)
    except BaseException:
        if os.path.exists(partial):
            os.remove(partial)
        raise
    return 0


if __name__ == "__main__":
    sys.exit(main())
