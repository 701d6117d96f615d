// The WebAssembly module in Node, through the page's own loading and checksum
// code: every frame of the whole timeline must have the checksum that
// afterglow-render prints, for our artwork and for random, missing, short and
// oversized asset files.
import assert from "node:assert/strict";
import test from "node:test";

import { checksum_line, instantiate_core, load_assets } from "../../web/afterglow.js";
import {
    artwork, asset_sizes, module_bytes, native_checksums, picture_bytes, seeded_bytes, settled_frame,
} from "../support/web_support.mjs";

const last_frame = settled_frame;

// The module's checksum lines of frames 1..last, with the files given as the
// page would have fetched them (null: missing).
async function module_checksums(files, last) {
    const core = await instantiate_core(module_bytes);
    await load_assets(core, async (name) => files[name] ?? new Uint8Array(0));
    core.rewind();
    let out = "";
    for (let f = 1; f <= last; f++) {
        const frame = core.step();
        assert.equal(frame, f);
        out += checksum_line(frame, core.screen_crc32()) + "\n";
    }
    return out;
}

const random_files = (seed) =>
    Object.fromEntries(Object.entries(asset_sizes).map(([name, size], i) => [name, seeded_bytes(seed + i, size)]));

const cases = [
    { name: "our artwork", files: artwork },
    { name: "random files", files: () => random_files(960) },
    { name: "other random files", files: () => random_files(0x5eed) },
    {
        // A short end picture fills only its start; a missing mask blanks
        // nothing; of an oversized sprite file only the first bytes count.
        name: "short, missing and oversized files",
        files: () => ({
            "end.raw": seeded_bytes(7, 1000),
            "vorpa2.raw": null,
            "newfire.raw": seeded_bytes(8, 5000),
        }),
    },
    {
        name: "an oversized end picture, short mask and short sprite",
        files: () => ({
            "end.raw": seeded_bytes(9, picture_bytes + 4321),
            "vorpa2.raw": seeded_bytes(10, picture_bytes / 2 + 1),
            "newfire.raw": seeded_bytes(11, 151),
        }),
    },
    { name: "no files at all", files: () => ({ "end.raw": null, "vorpa2.raw": null, "newfire.raw": null }) },
];

for (const c of cases) {
    test(`frames 1..${last_frame} equal afterglow-render's: ${c.name}`, async () => {
        const files = c.files();
        const expected = native_checksums(files, last_frame);
        const got = await module_checksums(files, last_frame);
        const e = expected.split("\n"), g = got.split("\n");
        const first = e.findIndex((line, i) => line !== g[i]);
        assert.equal(first, -1, `first difference at line ${first + 1}: page "${g[first]}", native "${e[first]}"`);
    });
}

test("the canvas picture of every frame is the screen's pixels as red, green, blue, 255", async () => {
    const core = await instantiate_core(module_bytes);
    await load_assets(core, async (name) => random_files(77)[name]);
    core.rewind();
    for (let f = 1; f <= last_frame; f++) {
        core.step();
        const rgba = core.rgba(), screen = core.screen();
        for (let p = 0; p < screen.length / 3; p++) {
            const s = 3 * p, d = 4 * p;
            if (rgba[d] !== screen[s + 2] || rgba[d + 1] !== screen[s + 1] || rgba[d + 2] !== screen[s] || rgba[d + 3] !== 255)
                assert.fail(`frame ${f}, pixel ${p}: RGBA ${rgba.subarray(d, d + 4)} for BGR ${screen.subarray(s, s + 3)}`);
        }
    }
});

test("the module asks the host for nothing", () => {
    // The page stubs system calls to fail; a core that needed one would load
    // but misbehave, so there must be none.
    assert.deepEqual(WebAssembly.Module.imports(new WebAssembly.Module(module_bytes)), []);
});

test("the study's jumps reach every frame exactly, in any order, before and after the artwork changes", async () => {
    const core = await instantiate_core(module_bytes);
    const { study } = core;
    const last = 2000;
    const noise = seeded_bytes(31, 2 * 400);
    const order = Array.from({ length: 400 }, (_, i) => 1 + (((noise[2 * i] << 8) | noise[2 * i + 1]) % last));
    for (const files of [artwork(), random_files(4242)]) {
        await load_assets(core, async (name) => files[name] ?? new Uint8Array(0));
        study.reset();
        assert.ok(study.prepare(last));
        const expected = native_checksums(files, last).split("\n");
        // Frame by frame forward and back, then jumps.
        for (const n of [...Array.from({ length: 40 }, (_, i) => i + 1), ...Array.from({ length: 40 }, (_, i) => 60 - i), ...order]) {
            assert.equal(study.seek(n), n);
            assert.equal(checksum_line(n, core.screen_crc32()), expected[n - 1], `frame ${n} reached after frame ${study.frame()}`);
        }
    }
});

test("a jump leaves the fire's buffer and the previous frame as playing from the first frame does", async () => {
    const files = random_files(99);
    const played = await instantiate_core(module_bytes), jumped = await instantiate_core(module_bytes);
    for (const core of [played, jumped])
        await load_assets(core, async (name) => files[name]);
    jumped.study.reset();
    jumped.study.prepare(400);
    played.rewind();
    const fire = (core) => core.study.bytes_of(core.study.pictures.fire);
    const wanted = new Set([1, 2, 15, 16, 17, 100, 208, 209, 210, 211, 333]);
    for (let f = 1; f <= 333; f++) {
        const before = played.screen().slice();
        played.step();
        if (!wanted.has(f))
            continue;
        jumped.study.seek(400);
        jumped.study.seek(f);
        assert.deepEqual(fire(jumped), fire(played), `fire_buf at frame ${f}`);
        assert.deepEqual(jumped.study.bytes_of(jumped.study.pictures.previous), before, `the frame before ${f}`);
    }
});
