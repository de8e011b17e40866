#!/usr/bin/env python3
"""An independent checker of ZIP archives, split ones included.

As a module (with this folder on sys.path):
    report = check_archive(path, password=None, allow_prefix=False)
    report.problems     one line per problem, empty when the archive is sound
    report.ok, report.entries, report.prefix, report.splits, report.zip64, report.comment
    assert_sound(path, ...) raises ZipCheckError listing the problems.

As a program:
    zipcheck.py ARCHIVE [--password P] [--allow-prefix]
exits 0 when the archive is sound, otherwise prints one line per problem and exits 1.

`path` is the archive's last split; earlier splits are NAME.z01, NAME.z02, ...
"""
import argparse
import os
import sys
from dataclasses import dataclass, field

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from zip_end import directory_shift, open_archive, read_directory  # noqa: E402
from zip_entries import EntryChecker, display_name  # noqa: E402
from zip_records import (CENTRAL_FIXED, CENTRAL_SIG, LOCAL_FIXED, LOCAL_SIG, SATURATED_32,  # noqa: E402
                         SPANNING_MARKERS, central_length, parse_central)


@dataclass
class Report:
    path: str
    problems: list = field(default_factory=list)
    entries: list = field(default_factory=list)
    prefix: int = 0           # bytes in front of the archive that its offsets leave out
    splits: list = field(default_factory=list)
    zip64: bool = False
    comment: bytes = b""

    @property
    def ok(self):
        return not self.problems


class ZipCheckError(AssertionError):
    def __init__(self, report):
        super().__init__(f"{report.path}:\n" + "\n".join(report.problems))
        self.report = report


def assert_sound(path, password=None, allow_prefix=False):
    report = check_archive(path, password, allow_prefix)
    if not report.ok:
        raise ZipCheckError(report)
    return report


def _read_central_headers(splits, directory, prefix, problems):
    """([(global position, CentralHeader)], start, end) of the directory, its size and counts checked."""
    start = splits.starts[directory.disk] + directory.offset + (prefix if directory.disk == 0 else 0)
    if splits.locate(start)[0] != directory.disk:
        problems.append(f"directory offset {directory.offset} lies beyond the end of split {directory.disk}")
        return [], start, start
    headers = []
    here = 0
    position = start
    total = directory.entries_total
    for number in range(1, total + 1):
        fixed = splits.read(position, CENTRAL_FIXED)
        if fixed[:4] != CENTRAL_SIG or len(fixed) < CENTRAL_FIXED:
            found = fixed[:4].hex() or "the end of the archive"
            problems.append(f"central header {number} of {total} missing at {splits.where(position)} (found {found})")
            return headers, start, position
        length = central_length(fixed)
        data = splits.read(position, length)
        if len(data) < length:
            problems.append(f"central header {number} of {total} at {splits.where(position)} is cut off "
                            f"by the end of the archive")
            return headers, start, position
        header = parse_central(data)
        if splits.crosses(position, length):
            problems.append(f"central header of {display_name(header.name)} at {splits.where(position)} "
                            f"crosses the end of its split")
        if splits.locate(position)[0] == splits.count - 1:
            here += 1
        headers.append((position, header))
        position += length
    if position < directory.end_position and splits.read(position, 4) == CENTRAL_SIG:
        problems.append(f"more central headers follow the {total} the end records count")
    elif position != directory.end_position:
        gap = directory.end_position - position
        problems.append(f"{gap} stray byte(s) lie between the central directory and the end records" if gap > 0
                        else f"the central directory runs {-gap} byte(s) into the end records")
    if position - start != directory.size:
        problems.append(f"end records give the directory size {directory.size}, its headers take "
                        f"{position - start} bytes")
    if here != directory.entries_here:
        problems.append(f"end records count {directory.entries_here} entries on the last split, "
                        f"{here} central headers begin there")
    return headers, start, position


def _first_split_shift(splits, headers):
    """Where the first local header on the first split lies minus where its offset says, found by
    its name; 0 when it lies where said or cannot be found, None without entries on that split."""
    offsets = [(header.offset, header.name) for _, header in headers
               if header.disk == 0 and header.offset != SATURATED_32]
    if not offsets:
        return None
    offset, name = min(offsets)
    if splits.read(offset, 4) == LOCAL_SIG:
        return 0
    found = splits.find(0, LOCAL_SIG, offset)
    while found >= 0:
        if splits.read(found + LOCAL_FIXED, len(name)) == name:
            return found - offset
        found = splits.find(0, LOCAL_SIG, found + 1)
    return 0


def _check_layout(splits, regions, directory_start, problems):
    """Entries, directory and end records must not overlap; local headers lie before the directory."""
    for start, _, label in regions:
        if label.startswith("entry") and start >= directory_start:
            problems.append(f"{label}: local header at {splits.where(start)} does not lie before the central "
                            f"directory")
    regions = sorted(regions)
    reach, reach_label = None, None
    for start, end, label in regions:
        if reach is not None and start < reach:
            problems.append(f"{label} at {splits.where(start)} overlaps {reach_label}")
        if reach is None or end > reach:
            reach, reach_label = end, label


def _settle_prefix(splits, directory, problems):
    """(headers, directory start, directory end, prefix), where the prefix is the data in front of
    the archive that its offsets leave out: the directory and the first local header must agree on it."""
    directory_shift_found = directory_shift(splits, directory)
    if directory_shift_found is None:
        problems.append(f"end records put the directory on split {directory.disk} "
                        f"but the archive has {splits.count}")
        return None
    headers, start, end = _read_central_headers(splits, directory, directory_shift_found, problems)
    local_shift = _first_split_shift(splits, headers)
    if directory.disk != 0:
        return headers, start, end, local_shift or 0
    if local_shift is not None and local_shift != directory_shift_found:
        if not directory_shift_found:
            # The directory lies where said: the local offsets are wrong, which the entries report.
            return headers, start, end, 0
        problems.append(f"end records give the directory offset {directory.offset} but the directory lies at "
                        f"{splits.where(start)}")
        return headers, start, end, local_shift
    return headers, start, end, directory_shift_found


def _check_splits(report, splits, end_position, end, password, allow_prefix):
    problems = report.problems
    directory = read_directory(splits, end_position, end, problems)
    report.zip64, report.comment = directory.zip64, directory.comment
    prefix = _settle_prefix(splits, directory, problems)
    if prefix is None:
        return
    headers, directory_start, directory_end, prefix = prefix
    report.prefix = prefix
    if prefix and not allow_prefix:
        problems.append(f"the archive's offsets leave out {prefix} byte(s) of data in front of it "
                        f"(accepted with --allow-prefix)")
    if directory.zip64:
        off = directory.zip64_shift - (prefix if splits.locate(directory.end_position)[0] == 0 else 0)
        if off:
            problems.append(f"Zip64 locator puts the Zip64 end record {abs(off)} byte(s) "
                            f"{'before' if off > 0 else 'after'} where it lies")
    regions = [(directory_start, directory_end, "central directory"),
               (directory.end_position, splits.total, "end records")]
    if splits.read(prefix, 4) in SPANNING_MARKERS and splits.count > 1:
        regions.append((prefix, prefix + 4, "spanning marker"))
    checker = EntryChecker(splits, prefix, password, problems)
    for _, header in headers:
        entry = checker.check(header)
        if entry is not None:
            report.entries.append(entry)
            regions.append((entry.start, entry.end, f"entry {display_name(entry.raw_name)}"))
    _check_layout(splits, regions, directory_start, problems)


def check_archive(path, password=None, allow_prefix=False):
    """A Report of the archive whose last split is at `path`. `password` (str or bytes) opens
    traditionally encrypted entries; without it their data are checked only for size."""
    if isinstance(password, str):
        password = os.fsencode(password)
    report = Report(str(path))
    opened = open_archive(str(path), report.problems)
    if opened is None:
        return report
    splits, end_position, end = opened
    with splits:
        report.splits = list(splits.paths)
        _check_splits(report, splits, end_position, end, password, allow_prefix)
    return report


def main(argv=None):
    parser = argparse.ArgumentParser(description="Check a ZIP archive (with its splits) record by record.")
    parser.add_argument("archive", help="the archive, or the last split of a split archive")
    parser.add_argument("--password", help="password of traditionally encrypted entries")
    parser.add_argument("--allow-prefix", action="store_true",
                        help="accept data in front of the archive that its offsets leave out")
    arguments = parser.parse_args(argv)
    report = check_archive(arguments.archive, arguments.password, arguments.allow_prefix)
    for problem in report.problems:
        print(problem)
    if report.prefix and report.ok:
        print(f"note: {report.prefix} byte(s) of data stand in front of the archive", file=sys.stderr)
    return 0 if report.ok else 1


if __name__ == "__main__":
    sys.exit(main())
