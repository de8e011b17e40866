"""7-Zip's test of an archive (`7z t`), one more independent reader beside
the checker. 7-Zip opens archives that other readers reject "with offset"
and reports damage it works around as warnings while still ending with
status 0, so its report is read as well as its status.

A split set is tested through its last split; 7-Zip calls the spanning
marker at the start of the first split a 4-byte "embedded stub", which is
the one stub a sound archive may show unless bytes stand in front of it by
design (a self-extractor stub): then 7-Zip names them as the stub and warns
that it opened the archive "with offset", and nothing else."""
import os
import re
import subprocess

_COMPLAINTS = re.compile(r"^(?:.*\b(?:ERROR|ERRORS|WARNING|WARNINGS|Error|Errors|Warning|Warnings)\b.*"
                         r"|Can't open as archive.*|Open [Ww]arning.*|Unexpected end.*|.*Unsupported.*)$",
                         re.MULTILINE)
_STUB = re.compile(r"^Embedded Stub Size = (\d+)$", re.MULTILINE)
_OFFSET = re.compile(r"^Offset = (\d+)$", re.MULTILINE)
_SPANNING_MARKER = b"PK\x07\x08"


def _first_file(path):
    """The file a split set begins with: ARCHIVE.z01 beside it, else itself."""
    first = path[:-3] + "z01" if len(path) > 3 else None
    return first if first and os.path.exists(first) else path


def _without_offset_warning(report, path):
    """The report less 7-Zip's warning that it opened the archive with an
    offset, when that is its only warning."""
    lone_warning = f"WARNING:\n{path}\nThe archive is open with offset\n"
    if report.count(lone_warning) != 1 or report.count("Warning") != 2:
        return report
    report = report.replace(lone_warning, "").replace("Warning: The archive is open with offset\n", "")
    return report.replace("Archives with Warnings: 1\n", "")


def seven_zip_problems(path, password=None, preamble=0):
    """What `7z t` finds wrong with the archive at path; empty when sound.
    preamble: the bytes that stand in front of the archive by design."""
    command = ["7z", "t", "-bd", "-p" + (password if password is not None else "-no password-"), path]
    result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=600,
                            env=dict(os.environ, LC_ALL="C.UTF-8"))
    report = result.stdout.decode(errors="replace") + result.stderr.decode(errors="replace")
    if preamble:
        report = _without_offset_warning(report, path)
    problems = []
    if result.returncode != 0:
        problems.append(f"7z t ended with status {result.returncode}")
    problems.extend(f"7z t: {line.strip()}" for line in _COMPLAINTS.findall(report)
                    if "Everything is Ok" not in line)
    for match in _OFFSET.finditer(report):
        if int(match.group(1)) != 0:
            problems.append(f"7z t opens it with offset {match.group(1)}")
    with open(_first_file(path), "rb") as stream:
        stream.seek(preamble)
        marker = 4 if stream.read(4) == _SPANNING_MARKER else 0
    for match in _STUB.finditer(report):
        if not (0 < int(match.group(1)) == preamble + marker):
            problems.append(f"7z t finds an embedded stub of {match.group(1)} bytes")
    if problems:
        problems.append("7z t said:\n" + report.strip())
    return problems
