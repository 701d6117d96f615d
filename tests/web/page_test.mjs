// The page in a real headless Chromium, served from a local web server:
// its checksums, its picture at 4x pixel for pixel, its 4:3 fit, Escape, odd
// asset files and its one-line failures. Exits 77 (skipped) where Chromium is
// not installed.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import test from "node:test";

import {
    artwork, decode_png, enlarged_rgb, first_difference, height, native_checksums, native_frame,
    picture_bytes, seeded_bytes, serve_page, settled_frame, web_dir, width,
} from "../support/web_support.mjs";
import { browser_driver } from "../support/browsers.mjs";

const chromium_path = process.env.AFTERGLOW_CHROMIUM || "/usr/bin/chromium";
if (!fs.existsSync(chromium_path)) {
    console.log(`${chromium_path} is missing: the browser tests are skipped`);
    process.exit(77);
}
const { chromium } = await browser_driver("playwright-core");

const wait_ms = 120_000; // "did not hang" limit of every wait
const chromium_args = [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
];

const server = await serve_page();
test.after(() => server.close());

// Runs fn(page) in a fresh Chromium with its own profile folder; the files
// given ({name: bytes, or null for 404}) are served instead of the built ones
// meanwhile, and init runs in the page before its own scripts.
async function with_page({ viewport = { width: 1280, height: 960 }, scale = 1, files = {}, init = null }, fn) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), "afterglow-chromium-"));
    const context = await chromium.launchPersistentContext(profile, {
        executablePath: chromium_path,
        headless: true,
        args: chromium_args,
        viewport,
        deviceScaleFactor: scale,
        timeout: wait_ms,
    });
    const errors = [];
    Object.assign(server.overrides, files);
    try {
        const page = context.pages()[0] ?? (await context.newPage());
        page.setDefaultTimeout(wait_ms);
        page.on("pageerror", (e) => errors.push(e.message));
        if (init)
            await page.addInitScript(init);
        await fn(page);
        assert.deepEqual(errors, [], "uncaught errors in the page");
    } finally {
        for (const name of Object.keys(files))
            delete server.overrides[name];
        await context.close();
        fs.rmSync(profile, { recursive: true, force: true });
    }
}

const frame_of = (page) => page.evaluate(() => Number(document.getElementById("picture").dataset.frame ?? 0));
const state_of = (page) => page.evaluate(() => document.documentElement.dataset.state);

// The page's screenshot in device pixels as {width, height, rgb}.
async function screenshot(page) {
    return decode_png(await page.screenshot({ scale: "device" }));
}

// Asserts that the screenshot is the frame enlarged 4 times, pixel for pixel.
function assert_exact_4x(shot, frame, what) {
    assert.equal(shot.width, width * 4);
    assert.equal(shot.height, height * 4);
    const diff = first_difference(shot.rgb, enlarged_rgb(frame, 4), shot.width);
    assert.equal(diff, null, `${what}: first different pixel at ${JSON.stringify(diff)}`);
}

// Asserts that the page's checksum lines of frames 1..last equal the native
// renderer's.
async function assert_page_checksums(page, expected) {
    await page.waitForSelector('#checksums[data-done="1"]', { state: "attached" });
    const got = await page.evaluate(() => document.getElementById("checksums").textContent);
    const e = expected.split("\n"), g = got.split("\n");
    const first = e.findIndex((line, i) => line !== g[i]);
    assert.equal(first, -1, `first difference at line ${first + 1}: page "${g[first]}", native "${e[first]}"`);
    assert.equal(g.length, e.length);
}

const no_files = { "end.raw": null, "vorpa2.raw": null, "newfire.raw": null };
const checksum_cases = [
    { name: "our artwork", files: {}, native: artwork },
    {
        // Each file through HTTP: short, 404, and far longer than its buffer.
        name: "a short end picture, a missing mask and an oversized sprite file",
        files: { "end.raw": seeded_bytes(1, 1000), "vorpa2.raw": null, "newfire.raw": seeded_bytes(2, 3 << 20) },
        native: null,
    },
    { name: "no asset files", files: no_files, native: () => no_files },
];

for (const c of checksum_cases) {
    test(`?checksums=${settled_frame} equals afterglow-render's: ${c.name}`, async () => {
        const expected = native_checksums(c.native ? c.native() : c.files, settled_frame);
        await with_page({ files: c.files }, async (page) => {
            await page.goto(`${server.url}?checksums=${settled_frame}`);
            await assert_page_checksums(page, expected);
        });
    });
}

// Answers that are not the end picture's file, which the page must count as
// a missing file, as the demo counts a folder; and one that is.
const listing = "<!DOCTYPE HTML><html><body><h1>Directory listing for /end.raw/</h1><ul></ul></body></html>\n";
const html_answer = (body) => (req, res) => {
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8", "Content-Length": Buffer.byteLength(body) });
    res.end(body);
};
const redirect_to = (location) => (req, res) => {
    res.writeHead(301, { Location: location, "Content-Length": 0 });
    res.end();
};
const end_picture_answers = [
    {
        // What python3 -m http.server does with a folder named end.raw.
        name: "a folder: a redirect to its listing",
        files: { "end.raw": redirect_to("/end.raw/"), "end.raw/": html_answer(listing) },
    },
    {
        name: "the index page that some hosts send for any unknown path",
        files: { "end.raw": html_answer(fs.readFileSync(path.join(web_dir, "index.html"), "utf8")) },
    },
    {
        // A file, but not the one asked for: the size would even fit.
        name: "a redirect to another file",
        files: { "end.raw": redirect_to("/vorpa2.raw") },
    },
    {
        // As a host that keeps its files on another server does.
        name: "a redirect to a file of the same name elsewhere",
        files: { "end.raw": redirect_to("/elsewhere/end.raw"), "elsewhere/end.raw": artwork()["end.raw"] },
        is_the_file: true,
    },
];
for (const c of end_picture_answers) {
    test(`an end picture answered with ${c.name} ${c.is_the_file ? "is the file" : "counts as missing"}`, async () => {
        const expected = native_checksums(c.is_the_file ? artwork() : { ...artwork(), "end.raw": null }, settled_frame);
        await with_page({ files: c.files }, async (page) => {
            await page.goto(`${server.url}?checksums=${settled_frame}`);
            await assert_page_checksums(page, expected);
        });
    });
}

test("Escape during ?checksums stops the list: marked stopped, never done, the lines listed so far exact", async () => {
    const expected = native_checksums(artwork(), 2000).split("\n");
    await with_page({}, async (page) => {
        await page.goto(`${server.url}?checksums=20000`);
        await page.waitForFunction(() => Number(document.getElementById("picture").dataset.frame) >= 50);
        await page.keyboard.press("Escape");
        await page.waitForSelector("#checksums[data-stopped]", { state: "attached" });
        const list = await page.evaluate(() => {
            const out = document.getElementById("checksums");
            return { text: out.textContent, done: out.dataset.done ?? null, stopped: Number(out.dataset.stopped) };
        });
        assert.equal(list.done, null);
        assert.equal(await state_of(page), "stopped");
        const lines = list.text.trimEnd().split("\n");
        assert.ok(list.stopped >= 50 && list.stopped < 20000, `stopped after ${list.stopped} frames`);
        assert.equal(lines.length, list.stopped);
        const compared = Math.min(lines.length, expected.length - 1);
        const first = lines.slice(0, compared).findIndex((line, i) => line !== expected[i]);
        assert.equal(first, -1, `line ${first + 1}: page "${lines[first]}", native "${expected[first]}"`);
    });
});

// The visible canvas holds the picture enlarged by the largest whole factor
// that fits, never a rounded one: at 1920 x 1080 the 4:3 area is 1440 x 1080,
// 4.5 times the picture, so the canvas is 4 times it, and CSS smoothing does
// the last half. Each case has a factor whose fraction is .5 or more.
const sharpness_cases = [
    { viewport: { width: 1920, height: 1080 }, scale: 1, canvas: [1280, 960], css: [1440, 1080] },
    { viewport: { width: 1000, height: 700 }, scale: 1, canvas: [640, 480], css: [933, 700] },
    { viewport: { width: 1000, height: 700 }, scale: 2, canvas: [1600, 1200], css: [933, 700] },
];
for (const c of sharpness_cases) {
    test(`at ${c.viewport.width}x${c.viewport.height}, ${c.scale} device pixels a pixel, the canvas is ${c.canvas.join("x")}`, async () => {
        await with_page(c, async (page) => {
            await page.goto(`${server.url}?hold=1`);
            await page.waitForFunction(() => document.documentElement.dataset.state === "held");
            const got = await page.evaluate(() => {
                const canvas = document.getElementById("picture");
                const box = canvas.getBoundingClientRect();
                return { canvas: [canvas.width, canvas.height], css: [Math.round(box.width), Math.round(box.height)] };
            });
            assert.deepEqual(got.canvas, c.canvas);
            assert.deepEqual(got.css, c.css);
        });
    });
}

test("opened as a file, the page says in words that it must be served, and how", async () => {
    await with_page({}, async (page) => {
        await page.goto(`file://${path.join(web_dir, "index.html")}`);
        await page.waitForFunction(() => document.documentElement.dataset.state === "failed");
        const text = await page.evaluate(() => document.getElementById("message").innerText);
        assert.match(text, /must be served by a web server/);
        assert.match(text, /python3 -m http\.server -d build\/web/);
        assert.match(text, /make serve/);
        assert.equal(await page.evaluate(() => document.getElementById("picture").hidden), true);
    });
});

// The fans of frame 1000 have single-pixel detail; frame 1600 is the end
// picture. At 1280 x 960 CSS pixels, and at 640 x 480 with two device pixels
// to each, the whole factor is 4 and nothing is left to smooth.
const hold_cases = [
    { frame: 1600, viewport: { width: 1280, height: 960 }, scale: 1 },
    { frame: 1000, viewport: { width: 1280, height: 960 }, scale: 1 },
    { frame: 1600, viewport: { width: 640, height: 480 }, scale: 2 },
];
for (const c of hold_cases) {
    test(`?hold=${c.frame} at ${c.viewport.width}x${c.viewport.height}, ${c.scale} device pixels a pixel: frame ${c.frame} at 4x exactly`, async () => {
        const expected = native_frame(artwork(), c.frame);
        await with_page(c, async (page) => {
            await page.goto(`${server.url}?hold=${c.frame}`);
            await page.waitForFunction(() => document.documentElement.dataset.state === "held");
            assert.equal(await frame_of(page), c.frame);
            assert_exact_4x(await screenshot(page), expected, `frame ${c.frame}`);
        });
    });
}

// A white end picture shows where the picture lies: the largest centred 4:3
// area, black around it. Smoothing may soften its outermost device pixels.
const white_end = { "end.raw": new Uint8Array(picture_bytes).fill(255) };
const fit_cases = [
    { viewport: { width: 1000, height: 700 }, area: { x: 33, y: 0, w: 933, h: 700 } },
    { viewport: { width: 700, height: 1000 }, area: { x: 0, y: 237, w: 700, h: 525 } },
    { viewport: { width: 300, height: 200 }, area: { x: 17, y: 0, w: 266, h: 200 } },
];
for (const c of fit_cases) {
    test(`at ${c.viewport.width}x${c.viewport.height} the picture is centred 4:3 with black around it`, async () => {
        await with_page({ viewport: c.viewport, files: white_end }, async (page) => {
            await page.goto(`${server.url}?hold=1600`);
            await page.waitForFunction(() => document.documentElement.dataset.state === "held");
            const shot = await screenshot(page);
            assert.equal(shot.width, c.viewport.width);
            const { x, y, w, h } = c.area;
            for (let py = 0; py < shot.height; py++)
                for (let px = 0; px < shot.width; px++) {
                    const i = (py * shot.width + px) * 3;
                    const v = [shot.rgb[i], shot.rgb[i + 1], shot.rgb[i + 2]];
                    const inside = px >= x && px < x + w && py >= y && py < y + h;
                    const border = inside && (px === x || px === x + w - 1 || py === y || py === y + h - 1);
                    if (!inside)
                        assert.deepEqual(v, [0, 0, 0], `outside the picture at ${px},${py}`);
                    else if (!border)
                        assert.deepEqual(v, [255, 255, 255], `inside the picture at ${px},${py}`);
                }
        });
    });
}

test("a held picture refits when the window changes size", async () => {
    const expected = native_frame(artwork(), 1600);
    await with_page({ viewport: { width: 1000, height: 700 } }, async (page) => {
        await page.goto(`${server.url}?hold=1600`);
        await page.waitForFunction(() => document.documentElement.dataset.state === "held");
        await page.setViewportSize({ width: 1280, height: 960 });
        await page.waitForFunction(() => document.getElementById("picture").width === 1280);
        assert_exact_4x(await screenshot(page), expected, "frame 1600 after the resize");
    });
});

test("after Escape no further frame is drawn, the last one stays and full screen is left", async () => {
    const files = artwork();
    await with_page({}, async (page) => {
        await page.goto(server.url);
        await page.waitForFunction(() => Number(document.getElementById("picture").dataset.frame) >= 5);
        // Frames follow the display's refresh, not the machine's speed.
        assert.ok((await frame_of(page)) < 1000);
        await page.mouse.click(640, 480);
        await page.waitForFunction(() => document.fullscreenElement !== null);
        await page.keyboard.press("Escape");
        await page.waitForFunction(() => document.fullscreenElement === null);
        const last = await frame_of(page);
        assert.equal(await state_of(page), "stopped");
        await page.waitForTimeout(1000);
        assert.equal(await frame_of(page), last);
        assert_exact_4x(await screenshot(page), native_frame(files, last), `frame ${last} after Escape`);
        // Nor does a click or a key start anything again.
        await page.mouse.click(640, 480);
        await page.keyboard.press("a");
        await page.waitForTimeout(300);
        assert.equal(await frame_of(page), last);
        assert.equal(await page.evaluate(() => document.fullscreenElement), null);
    });
});

test("a key other than Escape enters full screen and the demo plays on", async () => {
    await with_page({}, async (page) => {
        await page.goto(server.url);
        await page.waitForFunction(() => Number(document.getElementById("picture").dataset.frame) >= 1);
        await page.keyboard.press("Space");
        await page.waitForFunction(() => document.fullscreenElement !== null);
        const before = await frame_of(page);
        await page.waitForFunction((f) => Number(document.getElementById("picture").dataset.frame) > f + 5, before);
        assert.equal(await state_of(page), "playing");
    });
});

test("without the spark sprite the page still plays, with a black fire", async () => {
    await with_page({ files: { "newfire.raw": null } }, async (page) => {
        await page.goto(server.url);
        await page.waitForFunction(() => Number(document.getElementById("picture").dataset.frame) >= 20);
        assert.equal(await state_of(page), "playing");
        const shot = await screenshot(page);
        assert.ok(shot.rgb.every((b) => b === 0), "the fire frames are black");
        const cursor = await page.evaluate(() => getComputedStyle(document.getElementById("picture")).cursor);
        assert.equal(cursor, "none");
    });
});

const failure_cases = [
    // As in a browser without it, or with it turned off.
    { name: "no WebAssembly", init: () => { delete globalThis.WebAssembly; }, query: "", says: /needs WebAssembly/ },
    { name: "the module missing", files: { "afterglow.wasm": null }, query: "", says: /could not start: afterglow\.wasm: 404/ },
    { name: "the page's script missing", files: { "afterglow.js": null }, query: "", says: /could not start: afterglow\.js could not be loaded/ },
    {
        // What a host sends for an unknown path, or a file cut short.
        name: "a module that is not WebAssembly",
        files: { "afterglow.wasm": Buffer.from("<!DOCTYPE html><p>Not here</p>") },
        query: "",
        says: /could not start: afterglow\.wasm is not a WebAssembly module/,
    },
    {
        // An empty module, as an old copy of another build would lack the
        // page's functions.
        name: "a module of another build",
        files: { "afterglow.wasm": Buffer.from([0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00]) },
        query: "",
        says: /afterglow\.wasm is not the module this page was made with \(it lacks memory\)/,
    },
    // A server that never answers for the module.
    { name: "the module stalled", files: { "afterglow.wasm": () => {} }, query: "", says: /could not start: afterglow\.wasm did not arrive within 10 seconds/ },
    {
        name: "a damaged module",
        files: { "afterglow.wasm": Buffer.from([0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, 0x01, 0x7f]) },
        query: "",
        says: /afterglow\.wasm is damaged: /,
    },
    { name: "a bad frame count", query: "?checksums=0", says: /checksums=0: give a frame count from 1 to 2147483647/ },
    { name: "a frame count too large", query: "?hold=2147483648", says: /hold=2147483648/ },
];
for (const c of failure_cases) {
    test(`with ${c.name} the page says so in one line`, async () => {
        await with_page({ files: c.files ?? {}, init: c.init }, async (page) => {
            await page.goto(server.url + c.query);
            await page.waitForFunction(() => document.documentElement.dataset.state === "failed");
            const text = await page.evaluate(() => document.getElementById("message").innerText);
            assert.match(text, c.says);
            assert.equal(text.trim().split("\n").length, 1);
        });
    });
}

test("asset files that stall count as missing after 10 s, the page says so and plays", async () => {
    // The end picture stops after 100 bytes; the mask is never answered.
    const files = {
        "end.raw": (req, res) => {
            res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": picture_bytes });
            res.write(Buffer.alloc(100, 0x7f));
        },
        "vorpa2.raw": () => {},
    };
    const frames = 30;
    const expected = native_checksums({ ...artwork(), "end.raw": null, "vorpa2.raw": null }, frames);
    await with_page({ files }, async (page) => {
        await page.goto(`${server.url}?checksums=${frames}`);
        await assert_page_checksums(page, expected);
        const notice = await page.evaluate(() => document.getElementById("notice").innerText);
        assert.match(notice, /^end\.raw and vorpa2\.raw did not arrive within 10 seconds; the demo plays without them/);
        assert.notEqual(await state_of(page), "failed");
    });
});

test("Tab shows the link to the study page, which leads there", async () => {
    await with_page({}, async (page) => {
        await page.goto(server.url);
        await page.waitForFunction(() => Number(document.getElementById("picture").dataset.frame) >= 1);
        const link = page.locator("#study-link");
        assert.equal(await link.evaluate((e) => getComputedStyle(e).opacity), "0");
        await page.keyboard.press("Tab");
        assert.equal(await page.evaluate(() => document.activeElement.id), "study-link");
        assert.equal(await link.evaluate((e) => getComputedStyle(e).opacity), "1");
        assert.equal(await page.evaluate(() => document.fullscreenElement), null);
        await page.keyboard.press("Enter");
        await page.waitForFunction(() => document.documentElement.dataset.page === "study");
    });
});
