"""Byte-level reading of the converter's output tables, beside dbfread."""

import hashlib
import pathlib
import struct


class Table:
    def __init__(self, path):
        self.data = pathlib.Path(path).read_bytes()
        d = self.data
        self.version = d[0]
        self.count, self.header_length, self.record_length = struct.unpack_from("<IHH", d, 4)
        self.fields = []
        offset = 32
        while d[offset] != 0x0D:
            name = d[offset:offset + 11].split(b"\0")[0].decode()
            self.fields.append((name, chr(d[offset + 11]), d[offset + 16], d[offset + 17]))
            offset += 32

    def records(self):
        start, size = self.header_length, self.record_length
        return [self.data[start + i * size:start + (i + 1) * size] for i in range(self.count)]

    def field_text(self, record, name):
        position = 1
        for field, _, length, _ in self.fields:
            if field == name:
                return record[position:position + length].decode("cp437")
            position += length
        raise KeyError(name)

    def well_formed(self):
        """Size = header + count records + the 1Ah mark, which is the last byte."""
        return (len(self.data) == self.header_length + self.count * self.record_length + 1
                and self.data[-1] == 0x1A)


def digest(path):
    return hashlib.sha256(pathlib.Path(path).read_bytes()).hexdigest()
