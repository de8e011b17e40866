"""The files of one archive seen as one run of bytes.

A split archive NAME.zip is held in NAME.z01, NAME.z02, ... and NAME.zip itself
as the last split. Records name a split by its disk number (0 for .z01) and an
offset inside it; here every place also has a global position, the offset into
all splits laid end to end, so that entry data running on into the next split
reads as one piece.
"""
import bisect
import mmap
import os


def split_path(path, split):
    """The path of split number `split` (from 0) of the archive at `path`, unless it is the last."""
    base, _ = os.path.splitext(path)
    return f"{base}.z{split + 1:02d}"


def split_paths(path, count):
    """The paths of the `count` splits of the archive at `path`, the last one `path` itself."""
    return [split_path(path, split) for split in range(count - 1)] + [path]


class SplitSet:
    def __init__(self, paths):
        self.paths = list(paths)
        self._maps = []
        self.sizes = []
        self.starts = []
        start = 0
        try:
            for path in self.paths:
                with open(path, "rb") as stream:
                    size = os.fstat(stream.fileno()).st_size
                    data = mmap.mmap(stream.fileno(), 0, access=mmap.ACCESS_READ) if size else b""
                self._maps.append(data)
                self.sizes.append(size)
                self.starts.append(start)
                start += size
        except BaseException:
            self.close()
            raise
        self.total = start

    def close(self):
        for data in self._maps:
            if isinstance(data, mmap.mmap):
                data.close()
        self._maps = []

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    @property
    def count(self):
        return len(self.paths)

    def locate(self, position):
        """(split, offset) of a global position; a position at a split's end is the next split's start."""
        split = max(bisect.bisect_right(self.starts, position) - 1, 0)
        return split, position - self.starts[split]

    def read(self, position, length):
        """Up to `length` bytes from `position`, across split ends; shorter at the archive's end."""
        if position < 0 or length <= 0 or position >= self.total:
            return b""
        pieces = []
        split, offset = self.locate(position)
        while length > 0 and split < self.count:
            piece = self._maps[split][offset:offset + length]
            pieces.append(bytes(piece))
            length -= len(piece)
            split, offset = split + 1, 0
        return b"".join(pieces)

    def chunks(self, position, length, size=1 << 20):
        """The bytes of [position, position + length) in pieces of at most `size` bytes."""
        end = min(position + length, self.total)
        while position < end:
            piece = self.read(position, min(size, end - position))
            if not piece:
                return
            yield piece
            position += len(piece)

    def find(self, split, needle, start):
        """Offset in `split` of the first `needle` at or after `start`, or -1."""
        return self._maps[split].find(needle, start) if self.sizes[split] else -1

    def crosses(self, position, length):
        """True when [position, position + length) does not lie within one split."""
        split, offset = self.locate(position)
        return offset + length > self.sizes[split]

    def where(self, position):
        """A place for messages: 'offset N', or 'NAME.z02 offset N' in a split archive."""
        split, offset = self.locate(position)
        if self.count == 1:
            return f"offset {offset}"
        return f"{os.path.basename(self.paths[split])} offset {offset}"
