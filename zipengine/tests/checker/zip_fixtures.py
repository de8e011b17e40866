"""Archives for the checker's tests that no independent writer makes: a small
hand-made writer whose every field can be overridden, and a splitter that cuts a
whole archive into splits."""
import bisect
import io
import os
import struct
import zipfile
import zlib

DOS_TIME = 0x5A8C5221  # 2025-04-12 10:17:02


def deflate(data):
    packer = zlib.compressobj(6, zlib.DEFLATED, -15)
    return packer.compress(data) + packer.flush()


def extra(tag, data):
    return struct.pack("<HH", tag, len(data)) + data


def _local(fields):
    return struct.pack("<4sHHHIIIIHH", b"PK\x03\x04", fields["version"], fields["flags"], fields["method"],
                       fields["time"], fields["crc"], fields["csize"], fields["usize"], len(fields["name"]),
                       len(fields["extra"])) + fields["name"] + fields["extra"]


def _central(fields):
    return struct.pack("<4sHHHHIIIIHHHHHII", b"PK\x01\x02", 0x031E, fields["version"], fields["flags"],
                       fields["method"], fields["time"], fields["crc"], fields["csize"], fields["usize"],
                       len(fields["name"]), len(fields["extra"]), len(fields["comment"]), fields["disk"], 0,
                       0o100644 << 16, fields["offset"]) + fields["name"] + fields["extra"] + fields["comment"]


def end_record(fields, comment=b""):
    return struct.pack("<4sHHHHIIH", b"PK\x05\x06", fields["this_disk"], fields["directory_disk"],
                       fields["entries_here"], fields["entries_total"], fields["size"], fields["offset"],
                       len(comment)) + comment


def zip64_end_records(fields, zip64_disk, zip64_offset, total_disks):
    record = struct.pack("<4sQHHIIQQQQ", b"PK\x06\x06", 44, 45, 45, fields["this_disk"], fields["directory_disk"],
                         fields["entries_here"], fields["entries_total"], fields["size"], fields["offset"])
    locator = struct.pack("<4sIQI", b"PK\x06\x07", zip64_disk, zip64_offset, total_disks)
    return record + locator


def build(entries, comment=b"", end=None):
    """A whole archive of `entries`: dicts with name (str or bytes) and data, and optionally
    method (8), flags, local / central (field overrides), local_extra / central_extra,
    packed (the data bytes as written) and descriptor (bytes written after the data)."""
    out = bytearray()
    directory = bytearray()
    for entry in entries:
        name = entry["name"].encode() if isinstance(entry["name"], str) else entry["name"]
        data = entry.get("data", b"")
        method = entry.get("method", 8)
        packed = entry.get("packed", deflate(data) if method == 8 else data)
        common = dict(version=20, flags=entry.get("flags", 0), method=method, time=DOS_TIME,
                      crc=zlib.crc32(data), csize=len(packed), usize=len(data), name=name)
        local = dict(common, extra=entry.get("local_extra", b""), **entry.get("local", {}))
        central = dict(common, extra=entry.get("central_extra", b""), comment=b"", disk=0, offset=len(out))
        central.update(entry.get("central", {}))
        out += _local(local) + packed + entry.get("descriptor", b"")
        directory += _central(central)
    fields = dict(this_disk=0, directory_disk=0, entries_here=len(entries), entries_total=len(entries),
                  size=len(directory), offset=len(out))
    fields.update(end or {})
    return bytes(out + directory + end_record(fields, comment))


def _extra_tags(block):
    tags = []
    position = 0
    while position + 4 <= len(block):
        tag, length = struct.unpack_from("<HH", block, position)
        tags.append(tag)
        position += 4 + length
    return tags


def _records(data):
    """(atoms, central header positions, directory start, end of the directory) of a whole
    archive: atoms are the [start, end) ranges of its records, which a split may not cut."""
    archive = zipfile.ZipFile(io.BytesIO(data))
    atoms = []
    for info in archive.infolist():
        start = info.header_offset
        name_length, extra_length = struct.unpack_from("<HH", data, start + 26)
        header_end = start + 30 + name_length + extra_length
        atoms.append((start, header_end))
        if info.flag_bits & 8:
            wide = 1 in _extra_tags(data[start + 30 + name_length:header_end])
            descriptor_start = header_end + info.compress_size
            atoms.append((descriptor_start, descriptor_start + (24 if wide else 16)))
    position = archive.start_dir
    centrals = []
    for _ in archive.infolist():
        length = 46 + sum(struct.unpack_from("<HHH", data, position + 28))
        atoms.append((position, position + length))
        centrals.append(position)
        position += length
    return atoms, centrals, archive.start_dir, position


def split_archive(data, path, size=None, cuts=None, zip64=False, marker=True):
    """Writes the whole archive `data` as splits of `path` (NAME.z01, ..., `path`), with a spanning
    marker and fresh end records, disk numbers and offsets. Cuts fall every `size` bytes, moved back
    to the start of any record they would cut, or exactly at the global positions in `cuts`.
    Returns the paths written."""
    atoms, centrals, directory_start, directory_end = _records(data)
    lead = b"PK\x07\x08" if marker else b""
    shift = len(lead)
    body = bytearray(lead + data[:directory_end])
    count = len(centrals)
    end_length = (56 + 20 if zip64 else 0) + 22
    total = len(body) + end_length
    if cuts is None:
        starts = sorted(start + shift for start, _ in atoms) + [len(body)]
        ends = {start + shift: end + shift for start, end in atoms}
        ends[len(body)] = total
        if marker:
            starts.insert(0, 0)
            ends[0] = shift
        cuts = []
        cut = size
        while cut < total:
            inside = bisect.bisect_left(starts, cut) - 1
            if inside >= 0 and starts[inside] < cut < ends[starts[inside]]:
                before = starts[inside] > (cuts[-1] if cuts else 0)
                cut = starts[inside] if before else ends[starts[inside]]
            if cut >= total:
                break
            cuts.append(cut)
            cut += size
    cuts = sorted(cuts)

    def place(position):
        disk = bisect.bisect_right(cuts, position)
        return disk, position - (cuts[disk - 1] if disk else 0)

    for position in centrals:
        disk, offset = place(struct.unpack_from("<I", data, position + 42)[0] + shift)
        struct.pack_into("<H", body, position + shift + 34, disk)
        struct.pack_into("<I", body, position + shift + 42, offset)
    last = len(cuts)
    directory_disk, directory_offset = place(directory_start + shift)
    fields = dict(this_disk=last, directory_disk=directory_disk,
                  entries_here=sum(place(position + shift)[0] == last for position in centrals),
                  entries_total=count, size=directory_end - directory_start, offset=directory_offset)
    if zip64:
        zip64_disk, zip64_offset = place(len(body))
        body += zip64_end_records(dict(fields, this_disk=zip64_disk), zip64_disk, zip64_offset, last + 1)
        fields = {name: (0xFFFFFFFF if name in ("size", "offset") else 0xFFFF) for name in fields}
    body += end_record(fields)
    base, _ = os.path.splitext(path)
    paths = [f"{base}.z{number:02d}" for number in range(1, last + 1)] + [path]
    for split_path, start, end in zip(paths, [0] + cuts, cuts + [len(body)]):
        with open(split_path, "wb") as stream:
            stream.write(body[start:end])
    return paths
