// The browser build against the native one in one run, runs interleaved:
// - the WebAssembly module drawing frames 1..N in Node (the page's own
//   loading code, V8 as in Chromium) beside `afterglow-render --bench` over
//   the same frames and asset files;
// - the page's `?checksums=N` in headless Chromium, from the moment it starts
//   playing to the complete list, beside the whole `afterglow-render
//   --checksums` process for the same frames (start to exit, output read).
// Each with its ratio. The page's part is left out, with a line saying so,
// where Chromium or playwright-core is not installed.
//
//   node bench/web_bench.mjs [--to N] [--runs R] [--web DIR] [--render BIN] [--assets DIR]
//
// Defaults: the whole timeline (frames 1..the module's settled frame), 5 runs, the page in build/web, build/bin/afterglow-render
// and our artwork in build/share/afterglow; Chromium from AFTERGLOW_CHROMIUM or
// /usr/bin/chromium.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";

import { instantiate_core, load_assets } from "../web/afterglow.js";
import { serve_page } from "./page_server.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const { values: opt } = parseArgs({
    options: {
        to: { type: "string" },
        runs: { type: "string", default: "5" },
        web: { type: "string", default: path.join(root, "build/web") },
        render: { type: "string", default: path.join(root, "build/bin/afterglow-render") },
        assets: { type: "string", default: path.join(root, "build/share/afterglow") },
    },
});
const core = await instantiate_core(fs.readFileSync(path.join(opt.web, "afterglow.wasm")));
const last = opt.to === undefined ? core.settled_frame : Number(opt.to), runs = Number(opt.runs);
if (!(Number.isInteger(last) && last >= 1) || !(Number.isInteger(runs) && runs >= 1)) {
    console.error("web_bench: --to and --runs take a positive whole number");
    process.exit(2);
}

await load_assets(core, async (name, count) => {
    try {
        return new Uint8Array(fs.readFileSync(path.join(opt.assets, name))).subarray(0, count);
    } catch {
        return new Uint8Array(0);
    }
});

// Milliseconds to draw frames 1..last in the module, with the page's RGBA
// conversion after each frame or without.
function module_ms(with_rgba) {
    core.rewind();
    const t = performance.now();
    for (let f = 1; f <= last; f++) {
        core.step();
        if (with_rgba)
            core.rgba();
    }
    return performance.now() - t;
}

// Milliseconds afterglow-render reports for drawing frames 1..last.
function native_ms() {
    const out = execFileSync(opt.render, ["--assets", opt.assets, "--to", String(last), "--bench"], { encoding: "utf8" });
    const total = out.split("\n").find((line) => line.startsWith("total"));
    if (!total)
        throw new Error(`no total in afterglow-render's output:\n${out}`);
    return Number(total.trim().split(/\s+/).at(-1));
}

// Milliseconds of the whole `afterglow-render --checksums` process.
function native_checksums_ms() {
    const t = performance.now();
    execFileSync(opt.render, ["--assets", opt.assets, "--to", String(last), "--checksums"],
                 { encoding: "utf8", maxBuffer: 1 << 26 });
    return performance.now() - t;
}

// Chromium with the page, or null (and why) where it cannot be started.
async function open_browser() {
    const executablePath = process.env.AFTERGLOW_CHROMIUM || "/usr/bin/chromium";
    if (!fs.existsSync(executablePath))
        return { why: `${executablePath} is missing` };
    let chromium;
    try {
        ({ chromium } = await import("playwright-core"));
    } catch {
        return { why: "playwright-core is not installed (npm ci)" };
    }
    const browser = await chromium.launch({
        executablePath, headless: true,
        args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
    });
    return { browser };
}

// Milliseconds from the page starting to play to its complete checksum list.
// The times are taken in the page as the attributes change.
async function page_checksums_ms(browser, url) {
    const page = await browser.newPage();
    try {
        await page.addInitScript(() => {
            const marks = (globalThis.afterglow_bench_marks = {});
            new MutationObserver(() => {
                const now = performance.now();
                if (document.documentElement.dataset.state === "playing")
                    marks.playing ??= now;
                if (document.getElementById("checksums")?.dataset.done === "1")
                    marks.done ??= now;
            }).observe(document, { attributes: true, subtree: true, attributeFilter: ["data-state", "data-done"] });
        });
        await page.goto(`${url}?checksums=${last}`);
        await page.waitForSelector('#checksums[data-done="1"]', { state: "attached", timeout: 600_000 });
        const marks = await page.evaluate(() => globalThis.afterglow_bench_marks);
        return marks.done - marks.playing;
    } finally {
        await page.close();
    }
}

module_ms(false); // compile the hot code before timing
const times = { native: [], module: [], page: [], native_checksums: [], page_checksums: [] };
const server = await serve_page(opt.web, opt.assets);
const { browser, why } = await open_browser();
try {
    if (browser)
        await page_checksums_ms(browser, server.url); // the browser's caches and compiler warm
    for (let r = 0; r < runs; r++) {
        times.native.push(native_ms());
        times.module.push(module_ms(false));
        times.page.push(module_ms(true));
        if (browser) {
            times.native_checksums.push(native_checksums_ms());
            times.page_checksums.push(await page_checksums_ms(browser, server.url));
        }
    }
} finally {
    await browser?.close();
    await server.close();
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const best = (xs) => Math.min(...xs);
const row = (name, xs) =>
    console.log(`${name.padEnd(48)} ${best(xs).toFixed(1).padStart(9)} ${median(xs).toFixed(1).padStart(9)}`);
const ratio = (name, a, b) =>
    console.log(`ratio ${name}: ${(best(a) / best(b)).toFixed(2)} (best), ${(median(a) / median(b)).toFixed(2)} (median)`);

console.log(`frames 1..${last}, ${runs} runs, node ${process.versions.node}`);
console.log(`${"".padEnd(48)} ${"best ms".padStart(9)} ${"median ms".padStart(9)}`);
row("native core (afterglow-render --bench)", times.native);
row("WebAssembly module", times.module);
row("module + RGBA for the canvas", times.page);
if (browser) {
    row("afterglow-render --checksums, whole process", times.native_checksums);
    row("page ?checksums in Chromium, after play starts", times.page_checksums);
}
ratio("module / native", times.module, times.native);
if (browser)
    ratio("page checksums / native --checksums process", times.page_checksums, times.native_checksums);
else
    console.log(`the page in Chromium is left out: ${why}`);
