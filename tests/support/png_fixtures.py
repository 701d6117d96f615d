#!/usr/bin/env python3
"""The PNG files the browser tests read, made here so that the tests of
every language take their PNG fixtures from the one writer (png_any).

Usage: png_fixtures.py SET FOLDER writes the set's files into FOLDER with
manifest.json, which names each file:
  reader: the page's PNG reader against afterglow-assets pack: every colour
    type, bit depth and interlacing with and without transparency ("kinds"),
    files that must be refused ("refused", some with the words their
    message ends in), odd files that must be read ("accepted"), and a
    palette sprite to mutate ("palette_spark");
  study: three pictures of unusual kinds to drop onto the study page
    ("pictures", by the name they are dropped as)."""

import json
import os
import random
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testsupport import HEIGHT, PNG_CHANNELS, WIDTH, png_any, png_chunk  # noqa: E402

PICTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets")
SIZES = {"end.png": (WIDTH, HEIGHT), "logo.png": (WIDTH, HEIGHT), "spark.png": (10, 5)}
# Every colour type and bit depth.
KINDS = [(0, 1), (0, 2), (0, 4), (0, 8), (0, 16), (2, 8), (2, 16), (3, 1), (3, 2), (3, 4), (3, 8), (4, 8),
         (4, 16), (6, 8), (6, 16)]
MIB = 1 << 20


def encode(w, h, colour, depth, sample, **options):
    """A PNG as the browser tests take them: sample(x, y) gives each pixel's
    samples, the rows take the five filters in turn, the image data comes in
    chunks of 8 KiB."""
    pixels = [tuple(sample(x, y)) for y in range(h) for x in range(w)]
    return png_any(w, h, colour, depth, pixels, filters=True, idat_bytes=options.pop("idat_bytes", 8192),
                   level=options.pop("level", 6), **options)


def picture_of(colour, depth, name, seed, interlace=False, transparency=False):
    """A picture of the slot's size in the kind, each sample from the seed so
    that every value occurs."""
    w, h = SIZES[name]
    noise = random.Random(seed).randbytes(w * h * 8)
    top = (1 << depth) - 1
    # Palette pictures use a palette shorter than their indices reach, so
    # that indices past it occur too.
    entries = max(1, min(256, top + 1) - 3)

    def sample(x, y):
        out = []
        for c in range(PNG_CHANNELS[colour]):
            i = ((y * w + x) * 4 + c) * 2
            # A run of one value in the top rows, so that a transparent key
            # colour matches often.
            out.append(1 & top if y < 2 else ((noise[i] << 8) | noise[i + 1]) % (top + 1))
        return out

    # Past the noise (a small sprite's long palette) the entries are black.
    palette = [(noise + bytes(3 * entries))[3 * i:3 * i + 3] for i in range(entries)] if colour == 3 else None
    trns = None
    if transparency and colour == 3:
        trns = noise[100:100 + min(entries, 5)]
    elif transparency and colour == 0:
        trns = b"\0\x01"  # grey value 1
    elif transparency and colour == 2:
        # 8-bit keys count by their low byte.
        trns = b"\0\x01\0\x01\0\x01" if depth == 16 else b"\x01" * 6
    return encode(w, h, colour, depth, sample, palette=palette, trns=trns, interlace=interlace)


def with_chunk(png, kind, body=None, bad_crc=False):
    """The file with its first chunk of the kind given a new body (with a
    right checksum) or a wrong checksum."""
    at = 8
    while at < len(png):
        (n,) = struct.unpack(">I", png[at:at + 4])
        if png[at + 4:at + 8] == kind:
            chunk = png_chunk(kind, png[at + 8:at + 8 + n] if body is None else body)
            if bad_crc:
                chunk = chunk[:-1] + bytes([chunk[-1] ^ 1])
            return png[:at] + chunk + png[at + 12 + n:]
        at += 12 + n
    raise ValueError(f"no {kind} chunk")


def chunk_body(png, kind):
    at = 8
    while at < len(png):
        (n,) = struct.unpack(">I", png[at:at + 4])
        if png[at + 4:at + 8] == kind:
            return png[at + 8:at + 8 + n]
        at += 12 + n
    raise ValueError(f"no {kind} chunk")


def literal_then_copy(literal, length):
    """A zlib stream no compressor writes (RFC 1951, written bit by bit):
    one block of fixed codes, a literal, then a copy of it at distance 1 of
    the given length (51..58), then the end of the block. Bits go in from
    the lowest, Huffman codes from their top bit."""
    bits = []

    def put(value, count):
        bits.extend((value >> i) & 1 for i in range(count))

    def code(value, count):
        bits.extend((value >> i) & 1 for i in reversed(range(count)))

    put(1, 1)  # the last block
    put(1, 2)  # fixed codes
    code(0x30 + literal, 8)
    # Lengths 51..58: code 275 (seven bits, 19), three extra bits.
    code(275 - 256, 7)
    put(length - 51, 3)
    code(0, 5)  # distance 1
    code(0, 7)  # end of block
    bits += [0] * (-len(bits) % 8)
    block = bytes(sum(bit << j for j, bit in enumerate(bits[i:i + 8])) for i in range(0, len(bits), 8))
    stream = b"\x78\x01" + block + struct.pack(">I", zlib.adler32(bytes([literal]) * (1 + length)))
    # The hand-made stream is what it says.
    assert zlib.decompress(stream) == bytes([literal]) * (1 + length)
    return stream


def reader_set():
    kinds, seed = [], 1
    for colour, depth in KINDS:
        for name in ("end.png", "spark.png"):
            for interlace in (False, True):
                for transparency in (False,) if colour in (4, 6) else (False, True):
                    what = (f"{name}: colour {colour}, depth {depth}, interlace {int(interlace)}"
                            + (", tRNS" if transparency else ""))
                    kinds.append((picture_of(colour, depth, name, seed, interlace, transparency),
                                  {"slot": name, "what": what}))
                    seed += 1

    with open(os.path.join(PICTURES, "spark.png"), "rb") as f:
        spark = f.read()
    grey_spark = picture_of(0, 8, "spark.png", 99)
    # The grey sprite's filtered rows: a filter byte and 10 samples each.
    grey_rows = zlib.decompress(chunk_body(grey_spark, b"IDAT"))
    flushing = zlib.compressobj(6)
    then_bad_block = flushing.compress(grey_rows) + flushing.flush(zlib.Z_SYNC_FLUSH) + b"\x07"
    deflated_rows = zlib.compress(grey_rows, 6)
    bad_adler = deflated_rows[:-1] + bytes([deflated_rows[-1] ^ 1])
    damaged = bytearray(chunk_body(grey_spark, b"IDAT"))
    damaged[2] ^= 0xff
    damaged[3] ^= 0x55
    refused = [
        ("empty", b""),
        ("not a PNG", b"GIF89a and then some"),
        ("the signature only", spark[:8]),
        ("the wrong size", picture_of(2, 8, "spark.png", 5), "end.png"),
        ("cut in the header", spark[:20]),
        ("cut in the data", spark[:-30]),
        ("without its end chunk", spark[:-12]),
        ("a wrong header checksum", with_chunk(spark, b"IHDR", bad_crc=True)),
        ("a wrong data checksum", with_chunk(spark, b"IDAT", bad_crc=True)),
        ("a bit depth its colour type cannot have",
         with_chunk(grey_spark, b"IHDR", chunk_body(grey_spark, b"IHDR")[:8] + b"\x03"
                    + chunk_body(grey_spark, b"IHDR")[9:])),
        ("an unknown interlace method",
         with_chunk(grey_spark, b"IHDR", chunk_body(grey_spark, b"IHDR")[:12] + b"\x02")),
        ("an unknown filter type", with_chunk(grey_spark, b"IDAT", zlib.compress(bytes([7]) * (5 * 11), 6))),
        ("too little data", with_chunk(grey_spark, b"IDAT", zlib.compress(bytes(3 * 11), 6))),
        ("damaged compressed data", with_chunk(grey_spark, b"IDAT", bytes(damaged))),
        # The stream damaged after the picture's bytes: zlib meets it while
        # it reads the last row.
        ("a wrong Adler-32 after the data", with_chunk(grey_spark, b"IDAT", bad_adler), "spark.png",
         "IDAT: incorrect data check"),
        ("a bad block after the data", with_chunk(grey_spark, b"IDAT", then_bad_block), "spark.png",
         "IDAT: invalid block type"),
        ("the stream cut short after the data", with_chunk(grey_spark, b"IDAT", deflated_rows[:-4]), "spark.png",
         "Not enough image data"),
        ("the data chunk's checksum wrong after a damaged stream",
         with_chunk(with_chunk(grey_spark, b"IDAT", bad_adler), b"IDAT", bad_crc=True), "spark.png",
         "IDAT: incorrect data check"),
        ("an unknown critical chunk", encode(10, 5, 0, 8, lambda x, y: [9], extra=[(b"CRIT", b"\x01\x02")])),
        ("a palette picture without a palette", encode(10, 5, 3, 8, lambda x, y: [0])),
        ("more than 4 MiB", spark[:-12] + bytes(4 * MIB) + spark[-12:]),
    ]
    accepted = [
        # What readers of PNG files ignore, as pack does.
        ("an ancillary chunk with a wrong checksum",
         with_chunk(encode(10, 5, 2, 8, lambda x, y: [x, 2, 3], extra=[(b"tEXt", b"a\0b")]), b"tEXt",
                    bad_crc=True)),
        ("data past the picture", with_chunk(grey_spark, b"IDAT", zlib.compress(bytes(5 * 11 + 500), 6))),
        ("one byte per data chunk",
         encode(10, 5, 6, 16, lambda x, y: [x * 999, y * 7777, 65535 - x, x * 6000], idat_bytes=1)),
        ("stored blocks", encode(10, 5, 2, 16, lambda x, y: [x, y, 65535], level=0)),
        # A copy whose source is the stream's very first byte: 55 bytes of
        # 1, every row filtered by its left neighbour.
        ("a back-reference to the first byte", with_chunk(grey_spark, b"IDAT", literal_then_copy(1, 54))),
    ]

    def cases(table):
        for name, data, *rest in table:
            slot = rest[0] if rest else "spark.png"
            yield data, {"name": name, "slot": slot, "words": rest[1] if len(rest) > 1 else None}

    return {"kinds": kinds, "refused": list(cases(refused)), "accepted": list(cases(accepted)),
            "palette_spark": picture_of(3, 4, "spark.png", 7, transparency=True)}


def study_set():
    # A palette end picture of noise, a 16-bit grey logo mask with stripes,
    # an interlaced sprite with alpha.
    noise = random.Random(4).randbytes(WIDTH * HEIGHT)
    palette = [(i, 255 - i, (i * 7) & 255) for i in range(256)]
    return {"pictures": {
        "end.png": encode(WIDTH, HEIGHT, 3, 8, lambda x, y: [noise[y * WIDTH + x]], palette=palette),
        "logo.png": encode(WIDTH, HEIGHT, 0, 16, lambda x, y: [65535 if ((x >> 4) + (y >> 4)) % 2 else 0]),
        "spark.png": encode(10, 5, 6, 8, lambda x, y: [200 + x, 100 + y * 20, 30, 128 + x * 12], interlace=True),
    }}


def write_set(entries, folder):
    """Writes each file of the set and the manifest that names them: a
    file's bytes become {"file": name}, a (bytes, fields) pair the fields
    with "file" added."""
    count = 0

    def written(data):
        nonlocal count
        count += 1
        name = f"{count:03d}.png"
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        return name

    def manifest(value):
        if isinstance(value, bytes):
            return {"file": written(value)}
        if isinstance(value, tuple):
            return {**value[1], "file": written(value[0])}
        if isinstance(value, dict):
            return {k: manifest(v) for k, v in value.items()}
        return [manifest(v) for v in value]

    with open(os.path.join(folder, "manifest.json"), "w") as f:
        json.dump(manifest(entries), f, indent=1)


SETS = {"reader": reader_set, "study": study_set}

if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in SETS:
        print("usage: png_fixtures.py reader|study FOLDER", file=sys.stderr)
        sys.exit(2)
    os.makedirs(sys.argv[2], exist_ok=True)
    write_set(SETS[sys.argv[1]](), sys.argv[2])
