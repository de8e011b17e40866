"""Extra field blocks: their framing, the fields whose layout is known, and the
Zip64 values that stand in for saturated header fields.

Every function returns problem texts without a subject; the caller names the
entry and the header.
"""
import binascii
import struct

from zip_records import SATURATED_16, SATURATED_32

ZIP64 = 0x0001
TIMESTAMP = 0x5455
UNIX_OLD = 0x5855
UNICODE_PATH = 0x7075
UID_GID = 0x7875


def parse_block(block):
    """({tag: data}, problems) of an extra field block, each field's bounds checked."""
    fields = {}
    problems = []
    position = 0
    while position < len(block):
        left = len(block) - position
        if left < 4:
            problems.append(f"extra field block ends in {left} stray byte(s)")
            break
        tag, size = struct.unpack_from("<HH", block, position)
        if size > left - 4:
            problems.append(f"extra field 0x{tag:04x} claims {size} bytes but only {left - 4} are left in the block")
            break
        if tag in fields:
            problems.append(f"extra field 0x{tag:04x} appears twice")
        else:
            fields[tag] = block[position + 4:position + 4 + size]
        position += 4 + size
    return fields, problems


def _check_unicode_path(data, header_name):
    if len(data) < 5:
        return [f"Unicode Path extra field is {len(data)} bytes, shorter than its 5-byte head"]
    problems = []
    if data[0] != 1:
        problems.append(f"Unicode Path extra field has version {data[0]}, not 1")
    stored_crc = struct.unpack_from("<I", data, 1)[0]
    name_crc = binascii.crc32(header_name)
    if stored_crc != name_crc:
        problems.append(f"Unicode Path extra field holds CRC 0x{stored_crc:08x} "
                        f"but the header's name has CRC 0x{name_crc:08x}")
    try:
        data[5:].decode("utf-8")
    except UnicodeDecodeError:
        problems.append("Unicode Path extra field's name is not UTF-8")
    return problems


def _check_timestamp(data, central):
    if not data:
        return ["extended timestamp extra field is empty"]
    # A central header may leave out the times after the modification time.
    flags = data[0]
    most = 1 + 4 * bin(flags & 7).count("1")
    least = 1 + 4 * (flags & 1) if central else most
    if not (least <= len(data) <= most and (len(data) - 1) % 4 == 0):
        need = f"{least}" if least == most else f"{least} to {most}"
        return [f"extended timestamp extra field is {len(data)} bytes; its flags 0x{flags:02x} "
                f"in a {'central' if central else 'local'} header need {need}"]
    return []


def _check_uid_gid(data):
    if not data:
        return []
    if data[0] != 1:
        return [f"Unix UID/GID extra field has version {data[0]}, not 1"]
    position = 1
    for what in ("UID", "GID"):
        if position >= len(data) or position + 1 + data[position] > len(data):
            return [f"Unix UID/GID extra field is cut short in its {what}"]
        position += 1 + data[position]
    if position != len(data):
        return [f"Unix UID/GID extra field has {len(data) - position} byte(s) after its GID"]
    return []


def check_known_fields(fields, header_name, central):
    """Problems in the layout of the fields this checker knows."""
    problems = []
    if UNICODE_PATH in fields:
        problems += _check_unicode_path(fields[UNICODE_PATH], header_name)
    if TIMESTAMP in fields:
        problems += _check_timestamp(fields[TIMESTAMP], central)
    if UID_GID in fields:
        problems += _check_uid_gid(fields[UID_GID])
    if UNIX_OLD in fields and len(fields[UNIX_OLD]) < 8:
        problems.append(f"old Unix extra field is {len(fields[UNIX_OLD])} bytes, shorter than its 8 bytes of times")
    return problems


def compare_local_central(local_fields, central_fields):
    """Problems where a field in both headers tells two stories."""
    problems = []
    local_path = local_fields.get(UNICODE_PATH, b"")[5:]
    central_path = central_fields.get(UNICODE_PATH, b"")[5:]
    if UNICODE_PATH in local_fields and UNICODE_PATH in central_fields and local_path != central_path:
        problems.append("Unicode Path extra fields of the local and central header name different paths")
    local_time = local_fields.get(TIMESTAMP, b"")
    central_time = central_fields.get(TIMESTAMP, b"")
    if local_time and central_time:
        if local_time[0] != central_time[0]:
            problems.append(f"extended timestamp flags differ: local 0x{local_time[0]:02x}, "
                            f"central 0x{central_time[0]:02x}")
        elif local_time[0] & 1 and local_time[1:5] != central_time[1:5]:
            problems.append("extended timestamp modification times differ between local and central header")
    if UID_GID in local_fields and UID_GID in central_fields and \
            local_fields[UID_GID] and central_fields[UID_GID] and local_fields[UID_GID] != central_fields[UID_GID]:
        problems.append("Unix UID/GID extra fields differ between local and central header")
    return problems


def _without_extra(values, saturated):
    if saturated:
        return values, False, [f"Zip64 placeholder in {', '.join(saturated)} but no Zip64 extra field"]
    return values, True, []


def central_zip64(header, fields):
    """((usize, csize, offset, disk), complete, problems): the central header's
    values with saturated ones taken from its Zip64 extra field, in the fixed
    order, where only saturated fields have a value."""
    slots = [("uncompressed size", header.usize, header.usize == SATURATED_32, "<Q"),
             ("compressed size", header.csize, header.csize == SATURATED_32, "<Q"),
             ("local header offset", header.offset, header.offset == SATURATED_32, "<Q"),
             ("disk number", header.disk, header.disk == SATURATED_16, "<I")]
    wanted = [name for name, _, saturated, _ in slots if saturated]
    values = [value for _, value, _, _ in slots]
    data = fields.get(ZIP64)
    if data is None:
        return _without_extra(values, wanted)
    problems = []
    expected = sum(struct.calcsize(form) for _, _, saturated, form in slots if saturated)
    if len(data) != expected:
        problems.append(f"Zip64 extra field holds {len(data)} bytes; the placeholder fields "
                        f"({', '.join(wanted) or 'none'}) need {expected}")
    complete = True
    position = 0
    for index, (name, _, saturated, form) in enumerate(slots):
        if not saturated:
            continue
        width = struct.calcsize(form)
        if position + width > len(data):
            complete = False
            break
        values[index] = struct.unpack_from(form, data, position)[0]
        position += width
    return values, complete, problems


def local_zip64(header, fields):
    """((usize, csize), complete, problems): the local header's sizes, with
    saturated ones taken from its Zip64 extra field (both sizes, 16 bytes)."""
    slots = [("uncompressed size", header.usize), ("compressed size", header.csize)]
    values = [header.usize, header.csize]
    data = fields.get(ZIP64)
    if data is None:
        return _without_extra(values, [name for name, value in slots if value == SATURATED_32])
    problems = []
    if len(data) != 16:
        problems.append(f"Zip64 extra field holds {len(data)} bytes, not the 16 of both sizes")
    complete = True
    for index, (name, value) in enumerate(slots):
        if 8 * index + 8 > len(data):
            complete = complete and value != SATURATED_32
            continue
        extra_value = struct.unpack_from("<Q", data, 8 * index)[0]
        if value == SATURATED_32:
            values[index] = extra_value
        elif extra_value != value:
            problems.append(f"Zip64 extra field gives {name} {extra_value} but the header field holds {value}")
    return values, complete, problems
