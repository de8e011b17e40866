"""An entry's data: the traditional PKWARE cipher, and the size and CRC-32 of
what stored or deflated data gives."""
import zlib

STORED = 0
DEFLATED = 8
ENCRYPTION_HEADER = 12


def _crc_table():
    table = []
    for byte in range(256):
        value = byte
        for _ in range(8):
            value = (value >> 1) ^ 0xEDB88320 if value & 1 else value >> 1
        table.append(value)
    return table


_CRC_TABLE = _crc_table()


class TraditionalCipher:
    """The traditional PKWARE stream cipher, keyed by a password."""

    def __init__(self, password):
        self._keys = (0x12345678, 0x23456789, 0x34567890)
        self._run(bytes(password), None)

    def decrypt(self, data):
        return self._run(data, "decrypt")

    def encrypt(self, data):
        return self._run(data, "encrypt")

    def _run(self, data, direction):
        """Runs the key schedule over the plain bytes, en- or decrypting `data` on the way."""
        table = _CRC_TABLE
        key0, key1, key2 = self._keys
        out = bytearray(len(data))
        for index, byte in enumerate(data):
            if direction:
                temp = (key2 | 2) & 0xFFFF
                mask = ((temp * (temp ^ 1)) >> 8) & 0xFF
                out[index] = byte ^ mask
                if direction == "decrypt":
                    byte ^= mask
            key0 = table[(key0 ^ byte) & 0xFF] ^ (key0 >> 8)
            key1 = ((key1 + (key0 & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
            key2 = table[(key2 ^ (key1 >> 24)) & 0xFF] ^ (key2 >> 8)
        self._keys = (key0, key1, key2)
        return bytes(out)


def _measure_stored(chunks):
    size = crc = 0
    for chunk in chunks:
        size += len(chunk)
        crc = zlib.crc32(chunk, crc)
    return size, crc, []


def _measure_deflated(chunks, length):
    inflater = zlib.decompressobj(-15)
    size = crc = fed = 0
    try:
        for chunk in chunks:
            fed += len(chunk)
            pending = chunk
            while pending and not inflater.eof:
                out = inflater.decompress(pending, 1 << 20)
                size += len(out)
                crc = zlib.crc32(out, crc)
                pending = inflater.unconsumed_tail
            if inflater.eof:
                break
        if not inflater.eof:
            out = inflater.flush()
            size += len(out)
            crc = zlib.crc32(out, crc)
    except zlib.error as error:
        return size, crc, [f"deflate data is corrupt ({error})"]
    if not inflater.eof:
        return size, crc, [f"deflate stream is not finished within its {length} compressed bytes"]
    left = length - fed + len(inflater.unused_data)
    if left:
        return size, crc, [f"deflate stream ends {left} byte(s) before the end of its {length} compressed bytes"]
    return size, crc, []


def measure(chunks, method, length):
    """(size, crc, problems) of what `length` bytes of data give under `method` (0 or 8);
    a deflate stream must end exactly at the end of those bytes."""
    if method == STORED:
        return _measure_stored(chunks)
    return _measure_deflated(chunks, length)


def decrypted(chunks, cipher):
    for chunk in chunks:
        yield cipher.decrypt(chunk)
