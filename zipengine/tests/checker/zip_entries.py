"""One entry at a time: its central header, the local header it points at, its
data and its data descriptor, each checked against the central header."""
import struct
from dataclasses import dataclass

import zip_extras
from zip_entry_data import DEFLATED, ENCRYPTION_HEADER, STORED, TraditionalCipher, decrypted, measure
from zip_records import (DESCRIPTOR_SIG, FLAG_DESCRIPTOR, FLAG_ENCRYPTED, FLAG_STRONG_ENCRYPTION, FLAG_UTF8,
                         LOCAL_FIXED, LOCAL_SIG, SATURATED_16, SATURATED_32, local_length, parse_local)


@dataclass
class Entry:
    """What the checker learnt of one entry, its values resolved through Zip64."""
    name: str
    raw_name: bytes
    flags: int
    method: int
    crc: int
    compressed_size: int
    uncompressed_size: int
    disk: int
    offset: int
    start: int = 0          # global position of the local header
    end: int = 0            # global position after the data and any data descriptor


def display_name(raw):
    return repr(raw.decode("utf-8", "backslashreplace"))


def _uses_zip64(*saturated):
    """A header uses Zip64 when one of its fields holds the placeholder; a Zip64 extra field
    alone, with every value also in the header, does not."""
    return any(saturated)


def _minimum_version(method, flags, zip64):
    if zip64:
        return 45
    if method == DEFLATED or flags & FLAG_ENCRYPTED:
        return 20
    return 10


class EntryChecker:
    def __init__(self, splits, prefix, password, problems):
        self.splits = splits
        self.prefix = prefix
        self.password = password
        self.problems = problems

    def position_of(self, disk, offset):
        return self.splits.starts[disk] + offset + (self.prefix if disk == 0 else 0)

    def check(self, central):
        """The Entry of a central header, or None when its local header cannot be reached."""
        label = display_name(central.name)

        def say(text):
            self.problems.append(f"entry {label}: {text}")

        central_fields = self._fields(say, "central header", central.extra, central.name, True)
        (usize, csize, offset, disk), complete, problems = zip_extras.central_zip64(central, central_fields)
        for problem in problems:
            say(f"central header: {problem}")
        self._check_version(say, "central header", central.version_needed, central.method, central.flags,
                            _uses_zip64(central.usize == SATURATED_32, central.csize == SATURATED_32,
                                        central.offset == SATURATED_32, central.disk == SATURATED_16))
        self._check_utf8(say, central)
        if not complete:
            return None
        entry = Entry(central.name.decode("utf-8", "backslashreplace"), central.name, central.flags,
                      central.method, central.crc, csize, usize, disk, offset)
        if disk >= self.splits.count:
            say(f"central header puts the local header on split {disk} but the archive has {self.splits.count}")
            return None
        position = self.position_of(disk, offset)
        if self.splits.locate(position)[0] != disk:
            say(f"local header offset {offset} lies beyond the end of split {disk}")
            return None
        local = self._read_local(say, position)
        if local is None:
            return None
        local_fields = self._fields(say, "local header", local.extra, local.name, False)
        for problem in zip_extras.compare_local_central(local_fields, central_fields):
            say(problem)
        self._check_version(say, "local header", local.version_needed, local.method, local.flags,
                            _uses_zip64(local.usize == SATURATED_32, local.csize == SATURATED_32))
        self._compare(say, local, local_fields, central, entry)
        entry.start = position
        data_start = position + local.length
        entry.end = self._check_data(say, local, central, entry, data_start)
        if central.flags & FLAG_DESCRIPTOR and entry.end == data_start + csize:
            wide = zip_extras.ZIP64 in local_fields or zip_extras.ZIP64 in central_fields
            entry.end = self._check_descriptor(say, entry.end, entry, wide)
        return entry

    def _fields(self, say, header, block, name, central):
        fields, problems = zip_extras.parse_block(block)
        problems += zip_extras.check_known_fields(fields, name, central)
        for problem in problems:
            say(f"{header}: {problem}")
        return fields

    @staticmethod
    def _check_version(say, header, version_needed, method, flags, zip64):
        minimum = _minimum_version(method, flags, zip64)
        if version_needed & 0xFF < minimum:
            say(f"{header}'s version needed {version_needed & 0xFF} is below the {minimum} its features need")

    @staticmethod
    def _check_utf8(say, central):
        if not central.flags & FLAG_UTF8:
            return
        for what, text in (("name", central.name), ("comment", central.comment)):
            try:
                text.decode("utf-8")
            except UnicodeDecodeError:
                say(f"flag bit 11 marks the {what} as UTF-8 but it is not")

    def _read_local(self, say, position):
        where = self.splits.where(position)
        fixed = self.splits.read(position, LOCAL_FIXED)
        if fixed[:4] != LOCAL_SIG:
            found = fixed[:4].hex() or "the end of the archive"
            say(f"no local header at {where} (found {found})")
            return None
        length = local_length(fixed) if len(fixed) == LOCAL_FIXED else LOCAL_FIXED
        data = self.splits.read(position, length)
        if len(data) < length:
            say(f"local header at {where} is cut off by the end of the archive")
            return None
        if self.splits.crosses(position, length):
            say(f"local header at {where} crosses the end of its split")
        return parse_local(data)

    @staticmethod
    def _compare(say, local, local_fields, central, entry):
        if local.name != central.name:
            say(f"local header names {display_name(local.name)}")
        if local.flags != central.flags:
            say(f"general purpose flags differ: local 0x{local.flags:04x}, central 0x{central.flags:04x}")
        for what, local_value, central_value in (("version needed", local.version_needed, central.version_needed),
                                                 ("compression method", local.method, central.method)):
            if local_value != central_value:
                say(f"local header's {what} {local_value} differs from the central header's {central_value}")
        if local.dos_time != central.dos_time:
            say(f"local header's date-time 0x{local.dos_time:08x} differs from the central header's "
                f"0x{central.dos_time:08x}")
        (usize, csize), complete, problems = zip_extras.local_zip64(local, local_fields)
        for problem in problems:
            say(f"local header: {problem}")
        descriptor = central.flags & FLAG_DESCRIPTOR
        for what, local_value, central_value in (("CRC-32", local.crc, entry.crc),
                                                 ("compressed size", csize, entry.compressed_size),
                                                 ("uncompressed size", usize, entry.uncompressed_size)):
            if local_value == central_value or (descriptor and local_value == 0):
                continue
            if not complete and local_value == SATURATED_32:
                continue
            shown = (f"0x{local_value:08x}", f"0x{central_value:08x}") if what == "CRC-32" else \
                (local_value, central_value)
            say(f"local header's {what} {shown[0]} differs from the central header's {shown[1]}")

    def _check_data(self, say, local, central, entry, start):
        """Checks the entry's data; returns the global position where it ends."""
        length = entry.compressed_size
        if start + length > self.splits.total:
            say(f"data of {length} bytes at {self.splits.where(start)} runs past the end of the archive")
            return self.splits.total
        if central.method not in (STORED, DEFLATED):
            say(f"compression method {central.method} is not one this checker can verify")
            return start + length
        if central.flags & FLAG_ENCRYPTED:
            chunks = self._decrypted_chunks(say, local, central, entry, start)
            if chunks is None:
                return start + length
            length -= ENCRYPTION_HEADER
        else:
            chunks = self.splits.chunks(start, length)
        size, crc, problems = measure(chunks, central.method, length)
        for problem in problems:
            say(problem)
        if size != entry.uncompressed_size:
            what = "stored data is" if central.method == STORED else "data inflates to"
            say(f"{what} {size} bytes but the uncompressed size is {entry.uncompressed_size}")
        if crc != entry.crc:
            say(f"data has CRC-32 0x{crc:08x} but the central header says 0x{entry.crc:08x}")
        return start + entry.compressed_size

    def _decrypted_chunks(self, say, local, central, entry, start):
        """The decrypted data after its encryption header, or None when it cannot be checked."""
        if central.flags & FLAG_STRONG_ENCRYPTION:
            say("strong encryption cannot be checked")
            return None
        length = entry.compressed_size
        if length < ENCRYPTION_HEADER:
            say(f"encrypted data of {length} bytes is shorter than the 12-byte encryption header")
            return None
        if self.password is None:
            if central.method == STORED and length - ENCRYPTION_HEADER != entry.uncompressed_size:
                say(f"encrypted stored data holds {length - ENCRYPTION_HEADER} bytes after its encryption "
                    f"header but the uncompressed size is {entry.uncompressed_size}")
            return None
        cipher = TraditionalCipher(self.password)
        check = cipher.decrypt(self.splits.read(start, ENCRYPTION_HEADER))[-1]
        if central.flags & FLAG_DESCRIPTOR:
            expected, source = (local.dos_time >> 8) & 0xFF, "time"
        else:
            expected, source = entry.crc >> 24, "CRC-32"
        if check != expected:
            say(f"encryption header's check byte 0x{check:02x} is not 0x{expected:02x}, the high byte of the "
                f"{source}: wrong password or a bad header")
            return None
        return decrypted(self.splits.chunks(start + ENCRYPTION_HEADER, length - ENCRYPTION_HEADER), cipher)

    def _check_descriptor(self, say, position, entry, wide):
        """Checks the data descriptor at `position`; returns the global position after it."""
        head = self.splits.read(position, 24)
        signed = head[:4] == DESCRIPTOR_SIG
        layouts = [(sign, width) for sign in ((True, False) if signed else (False,)) for width in (wide, not wide)]
        wanted = (entry.crc, entry.compressed_size, entry.uncompressed_size)

        def values(sign, width):
            form = "<IQQ" if width else "<III"
            skip = 4 if sign else 0
            if len(head) < skip + struct.calcsize(form):
                return None, skip + struct.calcsize(form)
            return struct.unpack_from(form, head, skip), skip + struct.calcsize(form)

        where = self.splits.where(position)
        for sign, width in layouts:
            found, length = values(sign, width)
            if found == wanted:
                if width != wide:
                    say(f"data descriptor at {where} has {64 if width else 32}-bit sizes but the entry "
                        f"{'has no' if width else 'has a'} Zip64 extra field")
                break
        else:
            found, length = values(*layouts[0])
            if found is None:
                say(f"data descriptor at {where} is cut off by the end of the archive")
                return self.splits.total
            say(f"data descriptor at {where} (CRC-32 0x{found[0]:08x}, sizes {found[1]}/{found[2]}) does not "
                f"agree with the central header (CRC-32 0x{wanted[0]:08x}, sizes {wanted[1]}/{wanted[2]})")
        if self.splits.crosses(position, length):
            say(f"data descriptor at {where} crosses the end of its split")
        return position + length
