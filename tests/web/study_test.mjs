// The page in one browser engine (argument: chromium or firefox), served from
// a local web server. The study page everywhere: any frame by its address
// and by every control is afterglow-render's frame, byte for byte; the fire's
// buffer and the other views; the zoom's readout; the address kept; dropped
// artwork plays as afterglow-render plays the same files packed. In Firefox
// also the demo page's checksums and its 4x picture, which page_test.mjs
// checks in Chromium. Exits 77 (skipped) where the browser is not installed.
import assert from "node:assert/strict";
import test from "node:test";

import { installed, launch } from "../support/browsers.mjs";
import {
    artwork, decode_png, enlarged_rgb, first_difference, height, module_bytes, native_checksums,
    native_frame, native_pack, picture_bytes, png_fixtures, png_names, seeded_bytes, serve_page, settled_frame,
    shipped_pictures, web_dir, width,
} from "../support/web_support.mjs";
import { instantiate_core, load_assets } from "../../web/afterglow.js";

const engine = process.argv[2];
if (!["chromium", "firefox"].includes(engine)) {
    console.error("usage: study_test.mjs chromium|firefox");
    process.exit(2);
}
if (!installed(engine)) {
    console.log(`${engine} is not installed: its browser tests are skipped`);
    process.exit(77);
}

const last_frame = 2000;
// Everything is made before the first test is declared: the tests start as
// soon as one is.
// The module in Node, playing from the first frame: fire_buf and the
// frame's changes as the page must show them.
const reference = await instantiate_core(module_bytes);
await load_assets(reference, async (name) => artwork()[name]);
const server = await serve_page();
const browser = await launch(engine);
test.after(async () => {
    await browser.close();
    await server.close();
});

// Runs fn(page) in a fresh page; the files given ({name: bytes}) are served
// instead of the built ones meanwhile. Errors in the page fail the test
// unless it makes them on purpose (a script missing, which a browser may
// report as an error).
async function with_page({ viewport = { width: 1280, height: 960 }, files = {}, errors_expected = false } = {}, fn) {
    Object.assign(server.overrides, files);
    const page = await browser.open_page(viewport);
    try {
        await fn(page);
        if (!errors_expected)
            assert.deepEqual(page.errors, [], "uncaught errors in the page");
    } finally {
        for (const name of Object.keys(files))
            delete server.overrides[name];
        await page.close();
    }
}

// afterglow-render's checksum of every frame 1..2000 of our artwork.
const native_lines = native_checksums(artwork(), last_frame).trim().split("\n");
const native_crc = (n) => native_lines[n - 1].split(" ")[1];

const shown = (page) => page.evaluate(() => {
    const d = document.getElementById("picture").dataset;
    return { frame: Number(d.frame), crc: d.crc, view: d.view, view_crc: d.viewCrc, zoom: Number(d.zoom) };
});
async function open_study(page, query) {
    await page.goto(`${server.url}study.html${query}`);
    await page.wait_for(() => ["paused", "failed"].includes(document.documentElement.dataset.state), null,
                        "the study page to be ready");
    assert.equal(await page.evaluate(() => document.documentElement.dataset.state), "paused",
                 await page.evaluate(() => document.getElementById("message").textContent));
}
// Asserts that the page shows frame n, and that it is afterglow-render's.
async function assert_frame(page, n, what) {
    const s = await shown(page);
    assert.equal(s.frame, n, what);
    assert.equal(s.crc, native_crc(n), `${what}: frame ${n}'s checksum`);
}

// Frames from a seed, with the phases' edges.
const random_frames = Array.from(seeded_bytes(28, 16).subarray(0, 8), (b, i) => 1 + ((b * 251 + i * 997) % last_frame));
const edge_frames = [1, 16, 17, 209, 210, 1519, 1520, last_frame]; // snapshots at 16, 32, ...

test("study.html?frame=N shows afterglow-render's frame N", async () => {
    await with_page({}, async (page) => {
        for (const n of [...edge_frames, ...random_frames]) {
            await open_study(page, `?frame=${n}`);
            await assert_frame(page, n, `?frame=${n}`);
        }
    });
});

test("every control reaches afterglow-render's frame, byte for byte", async () => {
    await with_page({}, async (page) => {
        await open_study(page, "?frame=700");
        const end_first = await page.evaluate(() =>
            Number([...document.querySelectorAll("#phases button")].find((b) => b.textContent === "end picture").dataset.first));
        const steps = [
            ["ArrowRight", 701], ["ArrowRight", 702], ["ArrowLeft", 701], ["Shift+ArrowRight", 711],
            ["Shift+ArrowLeft", 701], ["Home", 1], ["ArrowLeft", 1], ["ArrowRight", 2], ["End", end_first],
            ["Shift+ArrowLeft", end_first - 10], ["ArrowRight", end_first - 9],
        ];
        for (const [key, n] of steps) {
            await page.press(key);
            await assert_frame(page, n, `after ${key}`);
        }
        // The buttons, the frame field and the scrubber.
        const clicks = [["#back10", end_first - 19], ["#forward1", end_first - 18], ["#first", 1], ["#forward10", 11]];
        for (const [id, n] of clicks) {
            await page.evaluate((sel) => document.querySelector(sel).click(), id);
            await assert_frame(page, n, `after ${id}`);
        }
        await page.evaluate(() => {
            const field = document.getElementById("frame-field");
            field.value = "1234";
            field.dispatchEvent(new Event("change"));
        });
        await assert_frame(page, 1234, "the frame field");
        await page.evaluate(() => {
            const scrubber = document.getElementById("scrubber");
            scrubber.value = "333";
            scrubber.dispatchEvent(new Event("input"));
        });
        await assert_frame(page, 333, "the scrubber");
        // Space plays and pauses; every frame it stops at is exact.
        await page.press("Space");
        await page.wait_for(() => Number(document.getElementById("picture").dataset.frame) > 340, null, "frames to play");
        await page.press("Space");
        const stopped = (await shown(page)).frame;
        await new Promise((resolve) => setTimeout(resolve, 200));
        await assert_frame(page, stopped, "paused after playing");
        assert.equal(await page.evaluate(() => document.documentElement.dataset.state), "paused");
        assert.equal(await page.evaluate(() => location.search), `?frame=${stopped}&view=screen&zoom=2`);
        // Space plays even where a button has the focus, without pressing it.
        await page.evaluate(() => document.getElementById("forward1").focus());
        await page.press("Space");
        await page.wait_for((f) => Number(document.getElementById("picture").dataset.frame) > f + 5, stopped,
                            "frames to play");
        await page.press("Space");
        await assert_frame(page, (await shown(page)).frame, "paused again");
    });
});

test("the phases are named under the scrubber, each button at its first frame", async () => {
    await with_page({}, async (page) => {
        await open_study(page, "");
        const phases = await page.evaluate(() =>
            [...document.querySelectorAll("#phases button")].map((b) => [b.textContent, Number(b.dataset.first)]));
        assert.deepEqual(phases.map(([name]) => name), [
            "fire", "glow", "segments", "bands", "fan 1", "fan 2", "fan 3", "fan 4", "fan 5", "pause", "rings",
            "end picture",
        ]);
        assert.deepEqual(phases.slice(0, 4).map(([, first]) => first), [1, 210, 399, 506]);
        // Every button at its stretch's first frame, as the module marks them
        // (after its pass over the frames).
        const marks = await instantiate_core(module_bytes);
        await load_assets(marks, async (name) => artwork()[name]);
        marks.study.prepare(last_frame);
        assert.deepEqual(phases, marks.study.stretches().map((s) => [s.name, s.first]));
        // At this width every name can be read whole.
        const cut = await page.evaluate(() => [...document.querySelectorAll("#phases button")]
            .filter((b) => b.scrollWidth > b.clientWidth).map((b) => b.textContent));
        assert.deepEqual(cut, [], "names cut short");
        await page.evaluate(() => document.querySelectorAll("#phases button")[6].click());
        await assert_frame(page, phases[6][1], "the fan 3 button");
        assert.equal(await page.evaluate(() => document.getElementById("phase-name").textContent), "fan 3");
    });
});

function reference_at(n) {
    reference.rewind();
    let previous = new Uint8Array(picture_bytes);
    for (let f = 1; f <= n; f++) {
        previous = reference.screen().slice();
        reference.step();
    }
    const { study } = reference;
    return { fire: study.bytes_of(study.pictures.fire).slice(), fire_crc: study.crc32_of(study.pictures.fire),
             screen: reference.screen().slice(), previous };
}
const crc_text = (crc) => crc.toString(16).padStart(8, "0");

// The canvas as shown, as {width, height, rgb}: cut from the page's
// screenshot, which has it on whole pixels.
async function canvas_shot(page) {
    const r = await page.evaluate(() => {
        const b = document.getElementById("picture").getBoundingClientRect();
        return { x: b.left, y: b.top, w: b.width, h: b.height };
    });
    assert.ok([r.x, r.y, r.w, r.h].every(Number.isInteger), `the picture at ${JSON.stringify(r)}`);
    const shot = decode_png(await page.screenshot());
    const rgb = new Uint8Array(r.w * r.h * 3);
    for (let y = 0; y < r.h; y++)
        rgb.set(shot.rgb.subarray(((r.y + y) * shot.width + r.x) * 3, ((r.y + y) * shot.width + r.x + r.w) * 3), y * r.w * 3);
    return { width: r.w, height: r.h, rgb };
}

test("&view=fire shows the fire's buffer as the timeline has it, at its zoom exactly", async () => {
    await with_page({}, async (page) => {
        for (const n of [150, 60]) {
            const want = reference_at(n);
            await open_study(page, `?frame=${n}&view=fire&zoom=2`);
            const s = await shown(page);
            assert.deepEqual([s.frame, s.view, s.zoom, s.view_crc], [n, "fire", 2, crc_text(want.fire_crc)]);
            assert.equal(s.crc, native_crc(n));
            const shot = await canvas_shot(page);
            assert.deepEqual([shot.width, shot.height], [width * 2, height * 2]);
            const diff = first_difference(shot.rgb, enlarged_rgb(want.fire, 2), shot.width);
            assert.equal(diff, null, `frame ${n}'s fire at 2x: first different pixel at ${JSON.stringify(diff)}`);
        }
        // Reached by keys from elsewhere, not only by the address.
        await page.press("ArrowRight");
        assert.equal((await shown(page)).view_crc, crc_text(reference_at(61).fire_crc));
    });
});

test("the changes view marks exactly the pixels that differ from the previous frame", async () => {
    await with_page({}, async (page) => {
        const n = 620;
        const want = reference_at(n);
        await open_study(page, `?frame=${n}&view=changes&zoom=1`);
        const shot = await canvas_shot(page);
        assert.equal(shot.width, width);
        for (let p = 0; p < width * height; p++) {
            const changed = [0, 1, 2].some((c) => want.screen[3 * p + c] !== want.previous[3 * p + c]);
            const magenta = shot.rgb[3 * p] === 255 && shot.rgb[3 * p + 1] === 0 && shot.rgb[3 * p + 2] === 255;
            if (changed !== magenta)
                assert.fail(`pixel ${p % width}, ${Math.floor(p / width)}: changed ${changed}, shown magenta ${magenta}`);
        }
    });
});

test("zoom is sharp by whole factors and the readout gives the pixel's bytes under the pointer", async () => {
    // Tall enough for the whole picture at 4x.
    await with_page({ viewport: { width: 1400, height: 1600 } }, async (page) => {
        const end = artwork()["end.raw"];
        await open_study(page, "?frame=1600&view=end&zoom=4");
        const box = await page.evaluate(() => {
            const r = document.getElementById("picture").getBoundingClientRect();
            return { x: r.left, y: r.top, w: r.width, h: r.height };
        });
        assert.deepEqual([box.w, box.h], [width * 4, height * 4]);
        for (const [x, y] of [[0, 0], [37, 101], [319, 239]]) {
            await page.mouse_move(box.x + x * 4 + 2, box.y + y * 4 + 2);
            const text = await page.evaluate(() => document.getElementById("readout").textContent);
            const [b, g, r] = end.subarray((y * width + x) * 3, (y * width + x) * 3 + 3);
            const h = (v) => v.toString(16).padStart(2, "0");
            assert.equal(text, `x ${x}, y ${y}: R ${h(r)} G ${h(g)} B ${h(b)} (stored B G R: ${h(b)} ${h(g)} ${h(r)})`);
        }
        // With the picture focused the arrows move the readout, not the frame.
        await page.mouse_move(1, 1);
        await page.evaluate(() => document.getElementById("viewport").focus());
        for (const key of ["ArrowDown", "ArrowRight", "ArrowRight", "ArrowRight", "Shift+ArrowDown", "ArrowLeft"])
            await page.press(key);
        const [b, g, r] = end.subarray((10 * width + 2) * 3, (10 * width + 2) * 3 + 3);
        const h = (v) => v.toString(16).padStart(2, "0");
        assert.equal(await page.evaluate(() => document.getElementById("readout").textContent),
                     `x 2, y 10: R ${h(r)} G ${h(g)} B ${h(b)} (stored B G R: ${h(b)} ${h(g)} ${h(r)})`);
        assert.equal((await shown(page)).frame, 1600);
        await page.evaluate(() => document.activeElement.blur());
        // + and - change the zoom by one, within 1..16.
        await page.press("-");
        assert.equal((await shown(page)).zoom, 3);
        for (let i = 0; i < 20; i++)
            await page.press("+");
        assert.equal((await shown(page)).zoom, 16);
        for (let i = 0; i < 20; i++)
            await page.press("-");
        assert.equal((await shown(page)).zoom, 1);
    });
});

test("a new zoom keeps the middle of the view on the same part of the picture", async () => {
    await with_page({}, async (page) => {
        await open_study(page, "?frame=1600&view=end&zoom=2");
        const middle = () => page.evaluate(() => {
            const v = document.getElementById("viewport");
            const zoom = Number(document.getElementById("picture").dataset.zoom);
            return [(v.scrollLeft + v.clientWidth / 2) / zoom, (v.scrollTop + v.clientHeight / 2) / zoom];
        });
        for (let z = 3; z <= 8; z++)
            await page.press("+");
        const [x, y] = await middle();
        assert.ok(Math.abs(x - width / 2) <= 1 && Math.abs(y - height / 2) <= 1, `the middle at ${x}, ${y} at 8x`);
        // Looking at the lower right part, and back out.
        await page.evaluate(() => {
            const v = document.getElementById("viewport");
            v.scrollLeft = 200 * 8 - v.clientWidth / 2;
            v.scrollTop = 150 * 8 - v.clientHeight / 2;
        });
        const [x8, y8] = await middle();
        await page.press("-");
        const [x7, y7] = await middle();
        assert.ok(Math.abs(x7 - x8) <= 1 && Math.abs(y7 - y8) <= 1, `from ${x8}, ${y8} at 8x to ${x7}, ${y7} at 7x`);
    });
});

test("the frame field takes frames 1..2000; a refusal stays until a frame is reached", async () => {
    await with_page({}, async (page) => {
        await open_study(page, "?frame=5");
        const enter = (text) => page.evaluate((t) => {
            const field = document.getElementById("frame-field");
            field.value = t;
            field.dispatchEvent(new Event("change"));
        }, text);
        const refusal = () => page.evaluate(() => [document.getElementById("status").textContent,
                                                   document.getElementById("frame-field").getAttribute("aria-invalid")]);
        const status = (await refusal())[0];
        await enter("2000");
        await assert_frame(page, 2000, "frame 2000 typed");
        for (const [text, reached] of [["2001", "typed 1999"], ["0", "the scrubber"]]) {
            await enter(text);
            assert.deepEqual(await refusal(), ["Give a frame from 1 to 2000.", "true"], `${text} typed`);
            assert.equal((await shown(page)).frame, 2000, `${text} typed`);
            if (reached === "typed 1999") {
                await enter("1999");
            } else {
                await page.evaluate(() => {
                    const scrubber = document.getElementById("scrubber");
                    scrubber.value = "1999";
                    scrubber.dispatchEvent(new Event("input"));
                });
            }
            await assert_frame(page, 1999, reached);
            assert.deepEqual(await refusal(), [status, null], `after ${reached}`);
            await enter("2000");
        }
    });
});

test("the study page says in one line why it cannot start, its controls hidden", async () => {
    const cases = [
        { files: { "study.js": null }, says: /^The study page could not start: study\.js or afterglow\.js could not be loaded; / },
        { files: { "afterglow.wasm": null }, says: /^The study page could not start: afterglow\.wasm: 404 / },
        { url: `file://${web_dir}/study.html`, says: /^The study page must be served by a web server, not opened as a file\. .*make serve.*http:\/\/localhost:8000\/study\.html\.$/ },
    ];
    for (const c of cases)
        await with_page({ files: c.files ?? {}, errors_expected: true }, async (page) => {
            await page.goto(c.url ?? `${server.url}study.html`);
            await page.wait_for(() => document.documentElement.dataset.state === "failed", null, "the failure");
            const [message, status_hidden] = await page.evaluate(() => [
                document.getElementById("message").textContent, document.getElementById("status").hidden]);
            assert.match(message, c.says);
            assert.ok(status_hidden, message);
        });
});

test("the address keeps the frame, the view and the zoom across a reload", async () => {
    await with_page({}, async (page) => {
        await open_study(page, "?frame=400&view=mask&zoom=3");
        await page.press("Shift+ArrowRight");
        await page.press("+");
        await page.evaluate(() => {
            const view = document.getElementById("view");
            view.value = "sprite";
            view.dispatchEvent(new Event("change"));
        });
        const search = await page.evaluate(() => location.search);
        assert.equal(search, "?frame=410&view=sprite&zoom=4");
        await page.reload();
        await page.wait_for(() => document.documentElement.dataset.state === "paused", null, "the reloaded page");
        const s = await shown(page);
        assert.deepEqual([s.frame, s.view, s.zoom], [410, "sprite", 4]);
        assert.equal(s.crc, native_crc(410));
    });
});

// Drops files onto the page as a person would from a file manager.
function drop_files(page, files) {
    const list = Object.entries(files).map(([name, bytes]) => [name, Buffer.from(bytes).toString("base64")]);
    return page.evaluate((entries) => {
        const transfer = new DataTransfer();
        for (const [name, text] of entries)
            transfer.items.add(new File([Uint8Array.from(atob(text), (c) => c.charCodeAt(0))], name));
        document.body.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, list);
}

test("dropped PNG artwork plays as afterglow-render plays it packed by afterglow-assets", async () => {
    // Pictures of other colour types than ours (tests/support/png_fixtures.py):
    // a palette end picture, a 16-bit grey logo mask with stripes, an
    // interlaced sprite with alpha.
    const { pictures } = png_fixtures("study");
    const packed = native_pack(pictures);
    assert.ok(packed.raw, packed.error);
    const frames = [1, 60, 150, 700, 1300, 1520];
    const native = native_checksums(packed.raw, last_frame).trim().split("\n");
    await with_page({}, async (page) => {
        await open_study(page, "?frame=150");
        await drop_files(page, pictures);
        await page.wait_for(() => document.documentElement.dataset.artwork === "own", null, "the artwork to be used");
        await page.wait_for(() => document.documentElement.dataset.state === "paused", null, "the page");
        for (const n of frames) {
            await page.evaluate((f) => globalThis.afterglow_study.go(f), n);
            assert.equal((await shown(page)).crc, native[n - 1].split(" ")[1], `frame ${n} with the dropped artwork`);
        }
        // A damaged picture changes nothing and says what pack says.
        const damaged = Buffer.from(pictures["spark.png"].subarray(0, 60));
        const refused = native_pack({ ...pictures, "spark.png": damaged });
        await drop_files(page, { "spark.png": damaged });
        await page.wait_for(() => document.getElementById("artwork-status").classList.contains("failed"), null,
                            "the refusal");
        const said = await page.evaluate(() => document.getElementById("artwork-status").textContent);
        assert.ok(refused.error, "pack refuses the cut picture");
        assert.equal(said, `${refused.error}\nNothing was changed.`);
        assert.equal((await shown(page)).crc, native[1520 - 1].split(" ")[1]);
        // Back to the shipped artwork.
        await page.evaluate(() => document.getElementById("shipped").click());
        await page.wait_for(() => document.documentElement.dataset.artwork === undefined, null, "the shipped artwork");
        await page.wait_for(() => document.documentElement.dataset.state === "paused", null, "the page");
        assert.equal((await shown(page)).crc, native_crc(1520));
    });
});

test("dropped raw files play as afterglow-render plays them; a file of another name is refused", async () => {
    // A short sprite file, warned about in afterglow-assets' words.
    const sprite = seeded_bytes(12, 1000);
    const files = { ...artwork(), "newfire.raw": sprite };
    const native = native_checksums(files, 200).trim().split("\n");
    await with_page({}, async (page) => {
        await open_study(page, "?frame=100");
        await drop_files(page, { "photo.png": Buffer.from("x"), "newfire.raw": sprite });
        await page.wait_for(() => document.getElementById("artwork-status").classList.contains("failed"), null,
                            "the refusal");
        assert.match(await page.evaluate(() => document.getElementById("artwork-status").textContent),
                     /^photo\.png: the page takes end\.png, logo\.png and spark\.png, or end\.raw, vorpa2\.raw and newfire\.raw\nNothing was changed\.$/);
        assert.equal((await shown(page)).crc, native_crc(100));
        await drop_files(page, { "newfire.raw": sprite });
        await page.wait_for(() => document.documentElement.dataset.artwork === "own", null, "the artwork to be used");
        await page.wait_for(() => document.documentElement.dataset.state === "paused", null, "the page");
        assert.equal(await page.evaluate(() => document.getElementById("artwork-status").textContent),
                     "Playing newfire.raw with the rest of the artwork as it was.\nwarning: newfire.raw has 1,000 " +
                     "bytes, fewer than 1,200; the demo reads it so and the rest is black");
        for (const n of [100, 37, 200]) {
            await page.evaluate((f) => globalThis.afterglow_study.go(f), n);
            assert.equal((await shown(page)).crc, native[n - 1].split(" ")[1], `frame ${n} with the dropped sprite`);
        }
    });
});

if (engine === "firefox") {
    // The demo page itself, as page_test.mjs checks it in Chromium.
    const random_files = () => ({
        "end.raw": seeded_bytes(41, picture_bytes), "vorpa2.raw": seeded_bytes(42, picture_bytes),
        "newfire.raw": seeded_bytes(43, 1200),
    });
    for (const c of [{ name: "our artwork", files: {}, native: artwork }, { name: "random files", files: random_files(), native: random_files }]) {
        test(`the demo page's ?checksums=${settled_frame} equals afterglow-render's: ${c.name}`, async () => {
            const expected = native_checksums(c.native(), settled_frame);
            await with_page({ files: c.files }, async (page) => {
                await page.goto(`${server.url}?checksums=${settled_frame}`);
                await page.wait_for(() => document.getElementById("checksums").dataset.done === "1", null, "the list");
                const got = await page.evaluate(() => document.getElementById("checksums").textContent);
                const e = expected.split("\n"), g = got.split("\n");
                const first = e.findIndex((line, i) => line !== g[i]);
                assert.equal(first, -1, `first difference at line ${first + 1}: page "${g[first]}", native "${e[first]}"`);
                assert.equal(g.length, e.length);
            });
        });
    }

    test("the demo page's end picture at 1280x960 is frame 1600 at 4x exactly", async () => {
        const expected = native_frame(artwork(), 1600);
        await with_page({ viewport: { width: 1280, height: 960 } }, async (page) => {
            await page.goto(`${server.url}?hold=1600`);
            await page.wait_for(() => document.documentElement.dataset.state === "held", null, "frame 1600");
            const shot = decode_png(await page.screenshot());
            assert.deepEqual([shot.width, shot.height], [width * 4, height * 4]);
            const diff = first_difference(shot.rgb, enlarged_rgb(expected, 4), shot.width);
            assert.equal(diff, null, `first different pixel at ${JSON.stringify(diff)}`);
        });
    });
}
