"""The end records: finding the end record, the Zip64 end record and locator,
opening the splits they count, and checking that they agree."""
import os
import struct
from dataclasses import dataclass

from zip_records import (CENTRAL_SIG, DIRECTORY_FIELDS, END_FIXED, END_SIG, SATURATED_16, ZIP64_END_FIXED,
                         ZIP64_END_MIN_REST, ZIP64_END_SIG, ZIP64_LOCATOR_SIG, ZIP64_LOCATOR_SIZE, parse_end,
                         parse_zip64_end, parse_zip64_locator)
from zip_splits import SplitSet, split_path, split_paths

# The end record and its comment stand within this many bytes of the file's end.
_END_SEARCH = END_FIXED + 0xFFFF
# A Zip64 end record not where the locator says is looked for this far before the locator.
_ZIP64_SEARCH = ZIP64_END_FIXED + 0xFFFF


@dataclass
class Directory:
    """The central directory as the end records describe it, and where those records lie."""
    disk: int
    offset: int
    size: int
    entries_total: int
    entries_here: int
    end_position: int      # global position of the first end record (the Zip64 one when present)
    zip64: bool
    zip64_shift: int       # where the Zip64 end record lies minus where the locator says
    comment: bytes


def _find_end(tail, tail_start, file_size, problems):
    """Position in the file of the end record, preferring one whose comment reaches the file's end."""
    candidates = []
    position = tail.rfind(END_SIG)
    while position >= 0:
        if position + END_FIXED <= len(tail):
            comment_length = struct.unpack_from("<H", tail, position + 20)[0]
            if tail_start + position + END_FIXED + comment_length == file_size:
                return tail_start + position
            candidates.append(position)
        position = tail.rfind(END_SIG, 0, position)
    if not candidates:
        problems.append("no end of central directory record found")
        return None
    position = candidates[0]
    comment_length = struct.unpack_from("<H", tail, position + 20)[0]
    after = file_size - (tail_start + position + END_FIXED)
    if comment_length > after:
        problems.append(f"end record's comment of {comment_length} bytes runs past the end of the file "
                        f"({after} bytes follow the record)")
    else:
        problems.append(f"{after - comment_length} stray byte(s) follow the end record's comment")
    return tail_start + position


def _read_tail(path, problems):
    try:
        with open(path, "rb") as stream:
            size = os.fstat(stream.fileno()).st_size
            start = max(0, size - _END_SEARCH - ZIP64_LOCATOR_SIZE)
            stream.seek(start)
            return stream.read(), start, size
    except OSError as error:
        problems.append(f"cannot read the archive: {error.strerror or error}")
        return None


def _split_count(end, tail, end_in_tail, problems):
    locator_start = end_in_tail - ZIP64_LOCATOR_SIZE
    if locator_start >= 0 and tail[locator_start:locator_start + 4] == ZIP64_LOCATOR_SIG:
        total = parse_zip64_locator(tail[locator_start:end_in_tail]).total_disks
        if total == 0:
            problems.append("Zip64 locator gives 0 as the number of splits")
            return None
        return total
    if end.this_disk != SATURATED_16:
        return end.this_disk + 1
    if locator_start >= 0:
        problems.append("end record's split number is 0xFFFF but no Zip64 locator precedes it")
        return None
    return 0


def _present_split_count(path):
    """The number of splits on disk: the archive and the NAME.z01, NAME.z02, ... before it."""
    count = 1
    while os.path.exists(split_path(path, count - 1)):
        count += 1
    return count


def open_archive(path, problems):
    """(SplitSet, end record position, end record) or None, with the splits the end records count."""
    read = _read_tail(path, problems)
    if read is None:
        return None
    tail, tail_start, size = read
    end_position = _find_end(tail, tail_start, size, problems)
    if end_position is None:
        return None
    end_in_tail = end_position - tail_start
    end = parse_end(tail[end_in_tail:end_in_tail + END_FIXED])
    count = _split_count(end, tail, end_in_tail, problems)
    if count is None:
        return None
    if count == 0:
        # The locator that would count the splits begins in an earlier split.
        count = _present_split_count(path)
    # Looked for one by one: a damaged count may run to billions.
    for number in range(count - 1):
        if not os.path.exists(split_path(path, number)):
            problems.append(f"split {number} of {count} ({os.path.basename(split_path(path, number))}) is missing")
            return None
    paths = split_paths(path, count)
    try:
        splits = SplitSet(paths)
    except OSError as error:
        problems.append(f"cannot read split {error.filename}: {error.strerror or error}")
        return None
    for number, split_size in enumerate(splits.sizes):
        if split_size == 0:
            problems.append(f"split {number} ({os.path.basename(splits.paths[number])}) is empty")
    return splits, splits.starts[-1] + end_position, end


def _find_zip64_end(splits, locator, locator_position, problems):
    """Global position of the Zip64 end record: where the locator says, or right before the locator."""
    if locator.end_disk < splits.count:
        stated = splits.starts[locator.end_disk] + locator.end_offset
        if splits.read(stated, 4) == ZIP64_END_SIG:
            return stated, stated
    else:
        stated = None
        problems.append(f"Zip64 locator puts the Zip64 end record on split {locator.end_disk} "
                        f"but there are {splits.count} splits")
    window_start = max(0, locator_position - _ZIP64_SEARCH)
    window = splits.read(window_start, locator_position - window_start)
    position = window.rfind(ZIP64_END_SIG)
    while position >= 0:
        if position + 12 <= len(window) and \
                position + 12 + struct.unpack_from("<Q", window, position + 4)[0] == len(window):
            return window_start + position, stated
        position = window.rfind(ZIP64_END_SIG, 0, position)
    problems.append(f"no Zip64 end record at {splits.where(stated) if stated is not None else 'the place'} "
                    f"the locator names, nor right before the locator")
    return None, stated


def _check_record_in_split(splits, position, length, what, problems):
    if splits.crosses(position, length):
        problems.append(f"{what} at {splits.where(position)} crosses the end of its split")


def _agree(end, zip64_end, problems):
    """The end record's fields against the Zip64 end record's: equal, or the placeholder."""
    for text, attribute, placeholder in DIRECTORY_FIELDS:
        value, zip64_value = getattr(end, attribute), getattr(zip64_end, attribute)
        if value != zip64_value and value != placeholder:
            problems.append(f"end record's {text} {value} differs from the Zip64 end record's {zip64_value}")


def _no_placeholders(end, problems):
    for text, attribute, placeholder in DIRECTORY_FIELDS:
        if getattr(end, attribute) == placeholder:
            problems.append(f"end record's {text} is the Zip64 placeholder 0x{placeholder:X} "
                            f"but there is no Zip64 end record")


def _read_zip64(splits, end_position, problems):
    """(Zip64 end record, its position, locator) or None when there is no locator."""
    locator_position = end_position - ZIP64_LOCATOR_SIZE
    if locator_position < 0 or splits.read(locator_position, 4) != ZIP64_LOCATOR_SIG:
        return None
    _check_record_in_split(splits, locator_position, ZIP64_LOCATOR_SIZE, "Zip64 locator", problems)
    locator = parse_zip64_locator(splits.read(locator_position, ZIP64_LOCATOR_SIZE))
    if locator.total_disks != splits.count:
        problems.append(f"Zip64 locator counts {locator.total_disks} splits, the archive has {splits.count}")
    position, stated = _find_zip64_end(splits, locator, locator_position, problems)
    if position is None:
        return None
    fixed = splits.read(position, ZIP64_END_FIXED)
    if len(fixed) < ZIP64_END_FIXED:
        problems.append(f"Zip64 end record at {splits.where(position)} is cut off by the end of the archive")
        return None
    record = parse_zip64_end(fixed)
    if record.rest_size < ZIP64_END_MIN_REST:
        problems.append(f"Zip64 end record's size field {record.rest_size} is below {ZIP64_END_MIN_REST}")
    elif position + 12 + record.rest_size != locator_position:
        problems.append(f"Zip64 end record at {splits.where(position)} of size {12 + record.rest_size} "
                        f"does not end where the locator begins ({splits.where(locator_position)})")
    _check_record_in_split(splits, position, max(12 + record.rest_size, ZIP64_END_FIXED), "Zip64 end record",
                           problems)
    disk = splits.locate(position)[0]
    if record.this_disk != disk:
        problems.append(f"Zip64 end record gives {record.this_disk} as its split number but lies on split {disk}")
    if locator.end_disk != disk and locator.end_disk < splits.count:
        problems.append(f"Zip64 locator puts the Zip64 end record on split {locator.end_disk}, "
                        f"it lies on split {disk}")
    if record.version_needed & 0xFF < 45:
        problems.append(f"Zip64 end record's version needed {record.version_needed & 0xFF} is below 45")
    shift = position - stated if stated is not None else 0
    return record, position, shift


def read_directory(splits, end_position, end, problems):
    """The Directory the end records describe, with their problems reported."""
    last = splits.count - 1
    comment = splits.read(end_position + END_FIXED, end.comment_length)
    zip64 = _read_zip64(splits, end_position, problems)
    if zip64 is None:
        _no_placeholders(end, problems)
        if end.this_disk != last:
            problems.append(f"end record gives {end.this_disk} as its split number but lies on split {last}")
        return Directory(end.directory_disk, end.directory_offset, end.directory_size, end.entries_total,
                         end.entries_here, end_position, False, 0, comment)
    record, position, shift = zip64
    _agree(end, record, problems)
    if end.this_disk != last and end.this_disk != SATURATED_16:
        problems.append(f"end record gives {end.this_disk} as its split number but lies on split {last}")
    return Directory(record.directory_disk, record.directory_offset, record.directory_size,
                     record.entries_total, record.entries_here, position, True, shift, comment)


def directory_shift(splits, directory):
    """Where the directory lies (right before the end records) minus where the end records put it,
    or None when that is no consistent shift of the first split's offsets."""
    if directory.disk >= splits.count:
        return None
    stated = splits.starts[directory.disk] + directory.offset
    actual = directory.end_position - directory.size
    shift = actual - stated
    if shift <= 0 or directory.disk != 0 or splits.locate(actual)[0] != 0:
        return 0
    if directory.entries_total == 0 and directory.size == 0:
        return shift
    if splits.read(actual, 4) == CENTRAL_SIG and splits.read(stated, 4) != CENTRAL_SIG:
        return shift
    return 0
