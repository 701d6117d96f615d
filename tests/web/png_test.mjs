// The module's own PNG reader, which reads artwork dropped onto the study
// page, against afterglow-assets pack on the same files: the same bytes for
// every picture it accepts, the same message for every file it refuses (for a
// damaged file, the same words up to the reason), on our artwork, on every
// colour type, bit depth and interlacing, and on damaged and mutated files:
// a damaged file in the same words, which come from libpng.
import assert from "node:assert/strict";
import test from "node:test";

import { instantiate_core } from "../../web/afterglow.js";
import { module_bytes, native_pack, png_fixtures, png_names, seeded_bytes, shipped_pictures } from "../support/web_support.mjs";

const core = await instantiate_core(module_bytes);
const names = Object.keys(png_names);
const shipped = shipped_pictures();
// The pictures of every kind, the damaged and the odd files, from the
// Python support (tests/support/png_fixtures.py).
const fixtures = png_fixtures("reader");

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
// transparency, each sample from a seed so that every value occurs; the
// rows take the five filters in turn.
test("every colour type and bit depth, interlaced or not, with transparency or not, reads as pack reads it", () => {
    for (const kind of fixtures.kinds)
        assert.ok(assert_read_as_pack(kind.slot, kind.bytes, kind.what).bytes, kind.what);
});

// Files to refuse, some with the words their message ends in, and odd files
// to read: cut and damaged files, wrong checksums, streams no compressor
// writes, chunks readers ignore.
const { refused, accepted } = fixtures;

test("damaged and odd files: the same message as pack's, or the same bytes", () => {
    for (const c of [...refused, ...accepted]) {
        const got = assert_read_as_pack(c.slot, c.bytes, c.name);
        assert.equal(Boolean(got.error), refused.includes(c), `${c.name}: ${got.error ?? "read"}`);
        if (c.words)
            assert.ok(got.error.endsWith(`: ${c.words}`), `${c.name}: ${got.error}`);
    }
});

test("mutated files: whatever pack makes of them, the page makes the same", () => {
    // Bytes flipped at seeded places, in the shipped sprite and in a
    // palette picture; also every cut of the sprite's file.
    const spark = shipped["spark.png"], palette_spark = fixtures.palette_spark;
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
