"""The ZIP records' byte layouts, read from little-endian bytes.

Each parse function takes the record's bytes from its signature on and returns a
plain object; the caller has already checked that the bytes are all there.
"""
import struct
from dataclasses import dataclass

LOCAL_SIG = b"PK\x03\x04"
CENTRAL_SIG = b"PK\x01\x02"
DESCRIPTOR_SIG = b"PK\x07\x08"
ZIP64_END_SIG = b"PK\x06\x06"
ZIP64_LOCATOR_SIG = b"PK\x06\x07"
END_SIG = b"PK\x05\x06"
# The first split of a split archive may begin with one of these markers.
SPANNING_MARKERS = (b"PK\x07\x08", b"PK00")

LOCAL_FIXED = 30
CENTRAL_FIXED = 46
END_FIXED = 22
ZIP64_END_FIXED = 56
ZIP64_END_MIN_REST = ZIP64_END_FIXED - 12
ZIP64_LOCATOR_SIZE = 20

SATURATED_16 = 0xFFFF
SATURATED_32 = 0xFFFFFFFF

FLAG_ENCRYPTED = 0x0001
FLAG_DESCRIPTOR = 0x0008
FLAG_STRONG_ENCRYPTION = 0x0040
FLAG_UTF8 = 0x0800


@dataclass
class _HeaderValues:
    """The fields that local and central headers share."""
    version_needed: int
    flags: int
    method: int
    dos_time: int
    crc: int
    csize: int
    usize: int
    name: bytes
    extra: bytes


@dataclass
class LocalHeader(_HeaderValues):
    @property
    def length(self):
        return LOCAL_FIXED + len(self.name) + len(self.extra)


@dataclass
class CentralHeader(_HeaderValues):
    version_made_by: int
    disk: int
    internal_attributes: int
    external_attributes: int
    offset: int
    comment: bytes

    @property
    def length(self):
        return CENTRAL_FIXED + len(self.name) + len(self.extra) + len(self.comment)


@dataclass
class _DirectoryValues:
    """The fields that the end record and the Zip64 end record share."""
    this_disk: int
    directory_disk: int
    entries_here: int
    entries_total: int
    directory_size: int
    directory_offset: int


# (text, attribute, placeholder in the end record) of each shared field.
DIRECTORY_FIELDS = [("split number", "this_disk", SATURATED_16),
                    ("directory's split", "directory_disk", SATURATED_16),
                    ("entries on this split", "entries_here", SATURATED_16),
                    ("total entries", "entries_total", SATURATED_16),
                    ("directory size", "directory_size", SATURATED_32),
                    ("directory offset", "directory_offset", SATURATED_32)]


@dataclass
class EndRecord(_DirectoryValues):
    comment_length: int


@dataclass
class Zip64EndRecord(_DirectoryValues):
    rest_size: int
    version_made_by: int
    version_needed: int


@dataclass
class Zip64Locator:
    end_disk: int
    end_offset: int
    total_disks: int


def local_length(fixed):
    """The whole local header's length from its first 30 bytes."""
    name_length, extra_length = struct.unpack_from("<HH", fixed, 26)
    return LOCAL_FIXED + name_length + extra_length


def parse_local(data):
    (version, flags, method, dos_time, crc, csize, usize, name_length,
     extra_length) = struct.unpack_from("<HHHIIIIHH", data, 4)
    name_end = LOCAL_FIXED + name_length
    return LocalHeader(version, flags, method, dos_time, crc, csize, usize,
                       bytes(data[LOCAL_FIXED:name_end]), bytes(data[name_end:name_end + extra_length]))


def central_length(fixed):
    """The whole central header's length from its first 46 bytes."""
    name_length, extra_length, comment_length = struct.unpack_from("<HHH", fixed, 28)
    return CENTRAL_FIXED + name_length + extra_length + comment_length


def parse_central(data):
    (made_by, version, flags, method, dos_time, crc, csize, usize, name_length, extra_length,
     comment_length, disk, internal, external, offset) = struct.unpack_from("<HHHHIIIIHHHHHII", data, 4)
    name_end = CENTRAL_FIXED + name_length
    extra_end = name_end + extra_length
    return CentralHeader(version, flags, method, dos_time, crc, csize, usize, bytes(data[CENTRAL_FIXED:name_end]),
                         bytes(data[name_end:extra_end]), made_by, disk, internal, external, offset,
                         bytes(data[extra_end:extra_end + comment_length]))


def parse_end(data):
    return EndRecord(*struct.unpack_from("<HHHHIIH", data, 4))


def parse_zip64_end(data):
    rest_size, made_by, needed, *shared = struct.unpack_from("<QHHIIQQQQ", data, 4)
    return Zip64EndRecord(*shared, rest_size, made_by, needed)


def parse_zip64_locator(data):
    return Zip64Locator(*struct.unpack_from("<IQI", data, 4))
