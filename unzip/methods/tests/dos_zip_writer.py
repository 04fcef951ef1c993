"""Test-only writers of zip archives in the DOS archivers' methods.

No tool on Debian makes Shrink, Reduce, Implode or Deflate64 archives, so
the decoders' tests and benchmark make their own here: Shrink (with
widening and partial clears), Reduce (factors 1-4), Implode (4 or 8 KB,
two or three trees) and Deflate64 (fixed codes, reaching 64 KiB back and
copying up to 65,538 bytes; or many tiny dynamic blocks). They aim at coverage of the methods'
features, not at small output. Info-ZIP's unzip checks what they write
(except Reduce, which it cannot decode).
"""

import struct
import zlib


class BitWriter:
    """Values least significant bit first, as the methods read them."""

    def __init__(self):
        self.out = bytearray()
        self.bits = 0
        self.count = 0

    def put(self, value, count):
        self.bits |= (value & ((1 << count) - 1)) << self.count
        self.count += count
        while self.count >= 8:
            self.out.append(self.bits & 0xFF)
            self.bits >>= 8
            self.count -= 8

    def put_code(self, code, count):
        """A prefix code, its first bit the highest."""
        self.put(int(format(code, "0%db" % count)[::-1], 2) if count else 0, count)

    def finish(self):
        if self.count:
            self.out.append(self.bits & 0xFF)
        self.bits = self.count = 0
        return bytes(self.out)


def lz77(data, window, min_length, max_length, chain=24):
    """Greedy matches: a list of byte values and (length, distance) pairs."""
    heads = {}
    tokens = []
    pos = 0
    n = len(data)
    while pos < n:
        best_length = best_distance = 0
        key = data[pos:pos + 3]
        if len(key) == 3:
            candidates = heads.get(key, ())
            limit = min(max_length, n - pos)
            for start in reversed(candidates[-chain:]):
                distance = pos - start
                if distance > window:
                    break
                length = 3
                while length < limit and data[start + length] == data[pos + length]:
                    length += 1
                if length > best_length:
                    best_length, best_distance = length, distance
                    if length == limit:
                        break
        if best_length < max(min_length, 3):
            best_length = 0
        step = best_length or 1
        for at in range(pos, min(pos + step, n - 2)):
            heads.setdefault(data[at:at + 3], []).append(at)
            if len(heads[data[at:at + 3]]) > 4 * chain:
                del heads[data[at:at + 3]][:2 * chain]
        if best_length:
            tokens.append((best_length, best_distance))
        else:
            tokens.append(data[pos])
        pos += step
    return tokens


def limited_lengths(counts, longest):
    """Huffman code lengths (every value gets one) of at most `longest` bits."""
    counts = [c + 1 for c in counts]
    while True:
        lengths = huffman_lengths(counts)
        if max(lengths) <= longest:
            return lengths
        counts = [(c + 1) // 2 for c in counts]


def huffman_lengths(counts):
    import heapq
    heap = [(c, i, (i,)) for i, c in enumerate(counts)]
    heapq.heapify(heap)
    lengths = [0] * len(counts)
    serial = len(counts)
    while len(heap) > 1:
        c1, _, s1 = heapq.heappop(heap)
        c2, _, s2 = heapq.heappop(heap)
        for s in s1 + s2:
            lengths[s] += 1
        heapq.heappush(heap, (c1 + c2, serial, s1 + s2))
        serial += 1
    return lengths


# --- Implode -------------------------------------------------------------

def shannon_fano_codes(lengths):
    """Each value's code (first bit highest) by the application note's rule."""
    order = sorted(range(len(lengths)), key=lambda v: lengths[v])
    codes = [0] * len(lengths)
    code = increment = last = 0
    for value in reversed(order):
        code += increment
        if lengths[value] != last:
            last = lengths[value]
            increment = 1 << (16 - last)
        codes[value] = code >> (16 - last)
    assert code + increment == 1 << 16, "not a complete code"
    return codes


def write_tree(bits, lengths):
    runs = []
    for length in lengths:
        if runs and runs[-1][0] == length and runs[-1][1] < 16:
            runs[-1][1] += 1
        else:
            runs.append([length, 1])
    bits.put(len(runs) - 1, 8)
    for length, count in runs:
        bits.put((count - 1) << 4 | (length - 1), 8)


def implode(data, eight_kilobytes=True, literal_tree=True):
    """The compressed data and the general purpose flags for it."""
    low_bits = 7 if eight_kilobytes else 6
    window = 8192 if eight_kilobytes else 4096
    minimum = 3 if literal_tree else 2
    tokens = lz77(data, window, minimum, minimum + 63 + 255)
    literal_counts = [0] * 256
    length_counts = [0] * 64
    distance_counts = [0] * 64
    for token in tokens:
        if isinstance(token, int):
            literal_counts[token] += 1
        else:
            length, distance = token
            length_counts[min(length - minimum, 63)] += 1
            distance_counts[(distance - 1) >> low_bits] += 1
    trees = []
    if literal_tree:
        trees.append(limited_lengths(literal_counts, 16))
    trees.append(limited_lengths(length_counts, 16))
    trees.append(limited_lengths(distance_counts, 16))
    bits = BitWriter()
    for lengths in trees:
        write_tree(bits, lengths)
    codes = [(shannon_fano_codes(t), t) for t in trees]
    literal_code = codes[0] if literal_tree else None
    length_code, distance_code = codes[-2], codes[-1]
    for token in tokens:
        if isinstance(token, int):
            bits.put(1, 1)
            if literal_code:
                bits.put_code(literal_code[0][token], literal_code[1][token])
            else:
                bits.put(token, 8)
            continue
        length, distance = token
        bits.put(0, 1)
        bits.put(distance - 1, low_bits)
        high = (distance - 1) >> low_bits
        bits.put_code(distance_code[0][high], distance_code[1][high])
        code = min(length - minimum, 63)
        bits.put_code(length_code[0][code], length_code[1][code])
        if code == 63:
            bits.put(length - minimum - 63, 8)
    flags = (2 if eight_kilobytes else 0) | (4 if literal_tree else 0)
    return bits.finish(), flags


# --- Shrink --------------------------------------------------------------

def shrink(data, clear_every=None):
    """LZW as the decoder reads it: the table is the decoder's own (each
    code read adds the previous string and this one's first byte), widened
    just before a code needs more bits, partially cleared when full (or
    every `clear_every` codes), but never where the previous string would be
    freed and be the lowest free code (a string cannot be its own prefix)."""
    codes = 1 << 13
    prefix = [0] * codes
    suffix = [0] * codes
    in_use = [True] * 256 + [False] * (codes - 256)
    children = {}  # (prefix code, byte) -> code, for the strings in use
    next_free = 257
    size = 9
    bits = BitWriter()

    def emit(code):
        nonlocal size
        while code >= 1 << size:
            bits.put(256, size)
            bits.put(1, size)
            size += 1
        bits.put(code, size)

    def find_free(start):
        while start < codes and in_use[start]:
            start += 1
        return start

    def spell(code):
        out = bytearray()
        while code >= 257:
            out.append(suffix[code])
            code = prefix[code]
        out.append(code)
        return bytes(reversed(out))

    def leaves():
        used_as_prefix = set(prefix[c] for c in range(257, codes) if in_use[c])
        return [c for c in range(257, codes) if in_use[c] and c not in used_as_prefix]

    pos = 0
    previous = None
    emitted = 0
    n = len(data)
    while pos < n:
        code = data[pos]
        length = 1
        while pos + length < n and (code, data[pos + length]) in children:
            code = children[(code, data[pos + length])]
            length += 1
        if previous is not None and next_free < codes:
            pending = spell(previous)
            pending += pending[:1]
            if len(pending) > length and data.startswith(pending, pos):
                code, length = next_free, len(pending)
        first = data[pos]
        emit(code)
        emitted += 1
        if previous is not None and next_free < codes:
            old = children.get((prefix[next_free], suffix[next_free]))
            if old == next_free:
                del children[(prefix[next_free], suffix[next_free])]
            prefix[next_free], suffix[next_free] = previous, first
            in_use[next_free] = True
            children[(previous, first)] = next_free
            next_free = find_free(next_free + 1)
        previous = code
        pos += length
        if next_free >= codes or (clear_every and emitted % clear_every == 0):
            freed = leaves()
            lowest = min([c for c in range(257, codes) if not in_use[c]] + freed, default=None)
            if lowest == previous:
                continue  # wait for a safer moment
            bits.put(256, size)
            bits.put(2, size)
            for c in freed:
                in_use[c] = False
                if children.get((prefix[c], suffix[c])) == c:
                    del children[(prefix[c], suffix[c])]
            next_free = find_free(257)
    return bits.finish()


# --- Reduce --------------------------------------------------------------

def reduce(data, factor, set_size=32):
    """The DLE-coded copies, then each byte through its predecessor's set of
    up to `set_size` followers (a size of 0-32)."""
    length_bits = 8 - factor
    mask = (1 << length_bits) - 1
    window = (1 << factor) * 256
    expanded = bytearray()
    for token in lz77(data, window, 4, mask + 255 + 3):
        if isinstance(token, int):
            expanded += b"\x90\x00" if token == 0x90 else bytes([token])
            continue
        length, distance = token
        high, low = divmod(distance - 1, 256)
        stored = length - 3
        expanded += bytes([0x90, high << length_bits | min(stored, mask)])
        if stored >= mask:
            expanded.append(stored - mask)
        expanded.append(low)
    # The followers seen most often after each byte.
    seen = [dict() for _ in range(256)]
    last = 0
    for byte in expanded:
        seen[last][byte] = seen[last].get(byte, 0) + 1
        last = byte
    sets = []
    for last in range(256):
        ranked = sorted(seen[last], key=lambda b: (-seen[last][b], b))
        sets.append(ranked[:max(0, min(set_size, 32) - last % 3)])
    bits = BitWriter()
    for last in range(255, -1, -1):
        bits.put(len(sets[last]), 6)
        for byte in sets[last]:
            bits.put(byte, 8)
    last = 0
    for byte in expanded:
        followers = sets[last]
        if not followers:
            bits.put(byte, 8)
        elif byte in followers:
            bits.put(0, 1)
            bits.put(followers.index(byte), max(1, (len(followers) - 1).bit_length()))
        else:
            bits.put(1, 1)
            bits.put(byte, 8)
        last = byte
    return bits.finish()


# --- Deflate64 -----------------------------------------------------------

LENGTH_BASES = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59,
                67, 83, 99, 115, 131, 163, 195, 227, 3]
LENGTH_EXTRA = [0] * 8 + [1] * 4 + [2] * 4 + [3] * 4 + [4] * 4 + [5] * 4 + [16]
DISTANCE_BASES = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513,
                  769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769,
                  49153]
DISTANCE_EXTRA = [0, 0, 0, 0] + [i // 2 for i in range(2, 30)]


def fixed_literal(bits, symbol):
    if symbol < 144:
        bits.put_code(0x30 + symbol, 8)
    elif symbol < 256:
        bits.put_code(0x190 + symbol - 144, 9)
    elif symbol < 280:
        bits.put_code(symbol - 256, 7)
    else:
        bits.put_code(0xC0 + symbol - 280, 8)


def deflate64(data, block_tokens=20000):
    """Fixed-code blocks with copies up to 65,538 bytes long and 65,536 back."""
    tokens = lz77(data, 65536, 3, 65538, chain=8)
    bits = BitWriter()
    blocks = [tokens[i:i + block_tokens] for i in range(0, len(tokens), block_tokens)] or [[]]
    for number, block in enumerate(blocks):
        bits.put(1 if number == len(blocks) - 1 else 0, 1)
        bits.put(1, 2)
        for token in block:
            if isinstance(token, int):
                fixed_literal(bits, token)
                continue
            length, distance = token
            # Code 285 is 3 + 16 bits here; shorter lengths take the usual codes.
            code = 28 if length > 257 else max(i for i in range(28) if LENGTH_BASES[i] <= length)
            fixed_literal(bits, 257 + code)
            bits.put(length - LENGTH_BASES[code], LENGTH_EXTRA[code])
            d = max(i for i in range(32) if DISTANCE_BASES[i] <= distance)
            bits.put_code(d, 5)
            bits.put(distance - DISTANCE_BASES[d], DISTANCE_EXTRA[d])
        fixed_literal(bits, 256)
    return bits.finish()


def canonical_codes(lengths):
    """Deflate's canonical codes (first bit highest) for the given lengths."""
    per_length = [0] * 17
    for length in lengths:
        per_length[length] += 1
    per_length[0] = 0
    code, first = 0, [0] * 17
    for length in range(1, 17):
        code = (code + per_length[length - 1]) << 1
        first[length] = code
    codes = [0] * len(lengths)
    for symbol, length in enumerate(lengths):
        if length:
            codes[symbol], first[length] = first[length], first[length] + 1
    return codes


# The order of the code length code's lengths in a dynamic block's header.
LENGTH_ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]


def deflate64_tiny_blocks(data, block_bytes=4):
    """Dynamic blocks of `block_bytes` literals each, every block with its
    own literal code that reaches 15 bits, the longest Deflate64 has: the
    most table a decoder can be asked to build per byte of output. The
    data may hold 15 distinct byte values at most."""
    used = sorted(set(data)) or [0]
    assert len(used) <= 15, "at most 15 byte values"
    used += [v for v in range(256) if v not in used][:15 - len(used)]
    literal = [0] * 257
    literal[256] = 1  # the end of the block: lengths 1, 2 .. 15, 15 make a complete code
    for value, length in zip(used, list(range(2, 16)) + [15]):
        literal[value] = length
    literal_codes = canonical_codes(literal)
    lengths = literal + [1]  # one distance code, never used
    # The code length code: 13 symbols of 4 bits, 6 of 5 (complete).
    length_lengths = [4] * 13 + [5] * 6
    length_codes = canonical_codes(length_lengths)
    bits = BitWriter()
    blocks = [data[i:i + block_bytes] for i in range(0, len(data), block_bytes)] or [b""]
    for number, block in enumerate(blocks):
        bits.put(1 if number == len(blocks) - 1 else 0, 1)
        bits.put(2, 2)
        bits.put(0, 5)   # 257 literal and length codes
        bits.put(0, 5)   # 1 distance code
        bits.put(15, 4)  # 19 code length codes
        for symbol in LENGTH_ORDER:
            bits.put(length_lengths[symbol], 3)
        position = 0
        while position < len(lengths):
            run = 1
            while (lengths[position] == 0 and position + run < len(lengths) and
                   lengths[position + run] == 0 and run < 138):
                run += 1
            if run >= 11:
                bits.put_code(length_codes[18], length_lengths[18])
                bits.put(run - 11, 7)
            elif run >= 3:
                bits.put_code(length_codes[17], length_lengths[17])
                bits.put(run - 3, 3)
            else:
                run = 1
                value = lengths[position]
                bits.put_code(length_codes[value], length_lengths[value])
            position += run
        for value in block:
            bits.put_code(literal_codes[value], literal[value])
        bits.put_code(literal_codes[256], literal[256])
    return bits.finish()


# --- The archive ---------------------------------------------------------

def write_zip(path, name, data, method, compressed, flags=0):
    """One entry, sizes in its local header, as PKZIP of the day wrote them."""
    crc = zlib.crc32(data)
    version = 21 if method == 9 else 10
    name = name.encode("cp437")
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, version, flags, method, 0, 0x21, crc,
                        len(compressed), len(data), len(name), 0)
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, version, version, flags, method,
                          0, 0x21, crc, len(compressed), len(data), len(name), 0, 0, 0, 0,
                          0x20, 0)
    directory_start = len(local) + len(name) + len(compressed)
    directory_size = len(central) + len(name)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, directory_size, directory_start, 0)
    with open(path, "wb") as out:
        out.write(local + name + compressed + central + name + end)
