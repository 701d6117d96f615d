// The module's own PNG reader, which reads artwork dropped onto the study
// page, against afterglow-assets pack on the same files: the same bytes for
// every picture it accepts, the same message for every file it refuses (for a
// damaged file, the same words up to the reason), on our artwork, on every
// colour type, bit depth and interlacing, and on damaged and mutated files:
// a damaged file in the same words, which come from libpng.
import assert from "node:assert/strict";
import test from "node:test";
import zlib from "node:zlib";

import { instantiate_core } from "../../web/afterglow.js";
import { encode_png, module_bytes, native_pack, png_names, seeded_bytes, shipped_pictures } from "../support/web_support.mjs";

const core = await instantiate_core(module_bytes);
const names = Object.keys(png_names);
const shipped = shipped_pictures();
const sizes = { "end.png": [320, 240], "logo.png": [320, 240], "spark.png": [10, 5] };

// The outcome of reading one picture as the page does: {bytes} or {error}.
function page_reads(name, bytes) {
    return core.decode_png(names.indexOf(name), name, new Uint8Array(bytes));
}

// Asserts that the page reads the picture (in the given slot, the shipped
// pictures in the others) as afterglow-assets pack does.
function assert_read_as_pack(name, bytes, what) {
    const native = native_pack({ ...shipped, [name]: bytes });
    const got = page_reads(name, bytes);
    if (native.error) {
        assert.ok(got.error, `${what}: pack refuses it (${native.error}), the page reads it`);
        assert.equal(got.error, native.error, what);
    } else {
        assert.ok(got.bytes, `${what}: pack reads it, the page says "${got.error}"`);
        assert.ok(Buffer.from(got.bytes).equals(native.raw[png_names[name]]), `${what}: different bytes`);
    }
    return got;
}

test("our artwork reads as the shipped raw files", () => {
    for (const name of names)
        assert.ok(assert_read_as_pack(name, shipped[name], name).bytes);
});

// Every colour type and bit depth, interlaced and not, with and without
// transparency, each sample from a seed so that every value occurs.
const kinds = [
    { colour: 0, depth: 1 }, { colour: 0, depth: 2 }, { colour: 0, depth: 4 }, { colour: 0, depth: 8 },
    { colour: 0, depth: 16 }, { colour: 2, depth: 8 }, { colour: 2, depth: 16 }, { colour: 3, depth: 1 },
    { colour: 3, depth: 2 }, { colour: 3, depth: 4 }, { colour: 3, depth: 8 }, { colour: 4, depth: 8 },
    { colour: 4, depth: 16 }, { colour: 6, depth: 8 }, { colour: 6, depth: 16 },
];
const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 };

function picture_of(kind, name, seed, { interlace = 0, transparency = false } = {}) {
    const [width, height] = sizes[name];
    const noise = seeded_bytes(seed, width * height * 8);
    const top = (1 << kind.depth) - 1;
    // Palette pictures use a palette shorter than their indices reach, so
    // that indices past it occur too.
    const entries = Math.max(1, Math.min(256, top + 1) - 3);
    const sample = (x, y) => Array.from({ length: channels[kind.colour] }, (_, c) => {
        const i = ((y * width + x) * 4 + c) * 2;
        const v = (noise[i] << 8) | noise[i + 1];
        // A run of one value in the top rows, so that a transparent key
        // colour matches often.
        return y < 2 ? 1 & top : v % (top + 1);
    });
    const palette = kind.colour === 3
        ? Array.from({ length: entries }, (_, i) => [noise[3 * i], noise[3 * i + 1], noise[3 * i + 2]]) : null;
    let trns = null;
    if (transparency && kind.colour === 3)
        trns = Array.from({ length: Math.min(entries, 5) }, (_, i) => noise[100 + i]);
    else if (transparency && kind.colour === 0)
        trns = [0, 1]; // grey value 1
    else if (transparency && kind.colour === 2)
        trns = kind.depth === 16 ? [0, 1, 0, 1, 0, 1] : [1, 1, 1, 1, 1, 1]; // 8-bit keys count by their low byte
    return encode_png({ width, height, colour: kind.colour, depth: kind.depth, interlace, sample, palette, trns });
}

test("every colour type and bit depth, interlaced or not, with transparency or not, reads as pack reads it", () => {
    let seed = 1;
    for (const kind of kinds)
        for (const name of ["end.png", "spark.png"])
            for (const interlace of [0, 1])
                for (const transparency of kind.colour === 4 || kind.colour === 6 ? [false] : [false, true]) {
                    const what = `${name}: colour ${kind.colour}, depth ${kind.depth}, interlace ${interlace}` +
                        `${transparency ? ", tRNS" : ""}`;
                    assert.ok(assert_read_as_pack(name, picture_of(kind, name, seed++, { interlace, transparency }),
                                                  what).bytes, what);
                }
});

// Rewrites the chunk of the given type (its first) with a new body and a
// correct checksum, or with a wrong checksum.
function with_chunk(png, type, change) {
    let at = 8;
    while (at < png.length) {
        const n = png.readUInt32BE(at);
        if (png.toString("latin1", at + 4, at + 8) === type) {
            const body = Buffer.from(png.subarray(at + 8, at + 8 + n));
            const { body: new_body = body, bad_crc = false } = change(body);
            const head = Buffer.alloc(8);
            head.writeUInt32BE(new_body.length, 0);
            head.write(type, 4, "latin1");
            const crc = Buffer.alloc(4);
            crc.writeUInt32BE((zlib.crc32(Buffer.concat([head.subarray(4), new_body])) ^ (bad_crc ? 1 : 0)) >>> 0, 0);
            return Buffer.concat([png.subarray(0, at), head, new_body, crc, png.subarray(at + 12 + n)]);
        }
        at += 12 + n;
    }
    throw new Error(`no ${type} chunk`);
}

const spark = shipped["spark.png"];
const grey_spark = picture_of({ colour: 0, depth: 8 }, "spark.png", 99);
// The grey sprite's filtered rows: a filter byte and 10 samples each.
let grey_rows;
with_chunk(grey_spark, "IDAT", (b) => { grey_rows = zlib.inflateSync(b); return {}; });

// Deflate blocks written bit by bit (RFC 1951), for streams no compressor
// writes: bits go in from the lowest, Huffman codes from their top bit.
function bit_writer() {
    const bytes = [];
    let bit = 0;
    const put = (value, count) => {
        for (let i = 0; i < count; i++, bit++) {
            if (bit % 8 === 0)
                bytes.push(0);
            bytes[bytes.length - 1] |= ((value >> i) & 1) << (bit % 8);
        }
    };
    const code = (value, count) => {
        for (let i = count - 1; i >= 0; i--)
            put((value >> i) & 1, 1);
    };
    return { put, code, bytes };
}

// A zlib stream of one fixed-code block: a literal, then a copy of it at
// distance 1 of the given length (at most 58), then the end of the block.
function literal_then_copy(literal, length) {
    const w = bit_writer();
    w.put(1, 1); // the last block
    w.put(1, 2); // fixed codes
    w.code(0x30 + literal, 8);
    // Lengths 51..58: code 275 (seven bits, 19), three extra bits.
    w.code(275 - 256, 7);
    w.put(length - 51, 3);
    w.code(0, 5); // distance 1
    w.code(0, 7); // end of block
    const data = Buffer.alloc(1 + length, literal);
    const adler = Buffer.alloc(4);
    adler.writeUInt32BE(adler32(data));
    return Buffer.concat([Buffer.from([0x78, 0x01]), Buffer.from(w.bytes), adler]);
}

function adler32(data) {
    let a = 1, b = 0;
    for (const v of data) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    return ((b << 16) | a) >>> 0;
}

// The grey sprite's rows deflated, then a block of an unknown kind.
const then_bad_block = Buffer.concat([zlib.deflateSync(grey_rows, { finishFlush: zlib.constants.Z_SYNC_FLUSH }),
                                      Buffer.from([0x07])]);
const deflated_rows = zlib.deflateSync(grey_rows);
const bad_adler = Buffer.from(deflated_rows);
bad_adler[bad_adler.length - 1] ^= 0x01;
const refused = [
    { name: "empty", bytes: Buffer.alloc(0) },
    { name: "not a PNG", bytes: Buffer.from("GIF89a and then some") },
    { name: "the signature only", bytes: spark.subarray(0, 8) },
    { name: "the wrong size", bytes: picture_of({ colour: 2, depth: 8 }, "spark.png", 5), slot: "end.png" },
    { name: "cut in the header", bytes: spark.subarray(0, 20) },
    { name: "cut in the data", bytes: spark.subarray(0, spark.length - 30) },
    { name: "without its end chunk", bytes: spark.subarray(0, spark.length - 12) },
    { name: "a wrong header checksum", bytes: with_chunk(spark, "IHDR", () => ({ bad_crc: true })) },
    { name: "a wrong data checksum", bytes: with_chunk(spark, "IDAT", () => ({ bad_crc: true })) },
    { name: "a bit depth its colour type cannot have", bytes: with_chunk(grey_spark, "IHDR", (b) => { b[8] = 3; return { body: b }; }) },
    { name: "an unknown interlace method", bytes: with_chunk(grey_spark, "IHDR", (b) => { b[12] = 2; return { body: b }; }) },
    { name: "an unknown filter type", bytes: with_chunk(grey_spark, "IDAT", () => ({ body: zlib.deflateSync(Buffer.alloc(5 * 11, 7)) })) },
    { name: "too little data", bytes: with_chunk(grey_spark, "IDAT", () => ({ body: zlib.deflateSync(Buffer.alloc(3 * 11)) })) },
    { name: "damaged compressed data", bytes: with_chunk(grey_spark, "IDAT", (b) => { b[2] ^= 0xff; b[3] ^= 0x55; return { body: b }; }) },
    // The stream damaged after the picture's bytes: zlib meets it while it
    // reads the last row.
    { name: "a wrong Adler-32 after the data", bytes: with_chunk(grey_spark, "IDAT", () => ({ body: bad_adler })), words: "IDAT: incorrect data check" },
    { name: "a bad block after the data", bytes: with_chunk(grey_spark, "IDAT", () => ({ body: then_bad_block })), words: "IDAT: invalid block type" },
    { name: "the stream cut short after the data", bytes: with_chunk(grey_spark, "IDAT", () => ({ body: deflated_rows.subarray(0, -4) })), words: "Not enough image data" },
    { name: "the data chunk's checksum wrong after a damaged stream", bytes: with_chunk(with_chunk(grey_spark, "IDAT", () => ({ body: bad_adler })), "IDAT", () => ({ bad_crc: true })), words: "IDAT: incorrect data check" },
    { name: "an unknown critical chunk", bytes: encode_png({ width: 10, height: 5, colour: 0, depth: 8, sample: () => [9], extra: [["CRIT", [1, 2]]] }) },
    { name: "a palette picture without a palette", bytes: encode_png({ width: 10, height: 5, colour: 3, depth: 8, sample: () => [0] }) },
    { name: "more than 4 MiB", bytes: Buffer.concat([spark.subarray(0, spark.length - 12), Buffer.alloc(4 << 20), spark.subarray(spark.length - 12)]) },
];
const accepted = [
    // What readers of PNG files ignore, as pack does.
    { name: "an ancillary chunk with a wrong checksum", bytes: with_chunk(encode_png({ width: 10, height: 5, colour: 2, depth: 8, sample: (x) => [x, 2, 3], extra: [["tEXt", Buffer.from("a\0b")]] }), "tEXt", () => ({ bad_crc: true })) },
    { name: "data past the picture", bytes: with_chunk(grey_spark, "IDAT", () => ({ body: zlib.deflateSync(Buffer.alloc(5 * 11 + 500, 0)) })) },
    { name: "one byte per data chunk", bytes: encode_png({ width: 10, height: 5, colour: 6, depth: 16, sample: (x, y) => [x * 999, y * 7777, 65535 - x, x * 6000], idat_bytes: 1 }) },
    { name: "stored blocks", bytes: encode_png({ width: 10, height: 5, colour: 2, depth: 16, sample: (x, y) => [x, y, 65535], level: 0 }) },
    // A copy whose source is the stream's very first byte: 55 bytes of 1,
    // every row filtered by its left neighbour.
    { name: "a back-reference to the first byte", bytes: with_chunk(grey_spark, "IDAT", () => ({ body: literal_then_copy(1, 54) })) },
];

test("damaged and odd files: the same message as pack's, or the same bytes", () => {
    // The hand-made stream is what it says.
    assert.ok(zlib.inflateSync(literal_then_copy(1, 54)).equals(Buffer.alloc(55, 1)));
    for (const c of [...refused, ...accepted]) {
        const got = assert_read_as_pack(c.slot ?? "spark.png", c.bytes, c.name);
        assert.equal(Boolean(got.error), refused.includes(c), `${c.name}: ${got.error ?? "read"}`);
        if (c.words)
            assert.ok(got.error.endsWith(`: ${c.words}`), `${c.name}: ${got.error}`);
    }
});

test("mutated files: whatever pack makes of them, the page makes the same", () => {
    // Bytes flipped at seeded places, in the shipped sprite and in a
    // palette picture; also every cut of the sprite's file.
    const palette_spark = picture_of({ colour: 3, depth: 4 }, "spark.png", 7, { transparency: true });
    const noise = seeded_bytes(2024, 4000);
    let k = 0;
    for (const source of [spark, palette_spark])
        for (let n = 0; n < 150; n++) {
            const bytes = Buffer.from(source);
            for (let j = 0; j < 1 + (noise[k] & 3); j++, k += 3)
                bytes[(noise[k + 1] << 8 | noise[k + 2]) % bytes.length] ^= 1 << (noise[k] & 7) | 1;
            assert_read_as_pack("spark.png", bytes, `mutation ${n}`);
        }
    for (let n = 9; n < spark.length; n += 7)
        assert_read_as_pack("spark.png", spark.subarray(0, n), `the first ${n} bytes`);
});
