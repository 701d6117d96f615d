// The study page's jumps in headless Chromium: the time from a control asking
// for frame N to the picture of frame N in the canvas (the module's state
// restored from the nearest snapshot and drawn forward, the view converted
// and put into the canvas), for random jumps between frames 1..2000 of our
// artwork; and what the snapshots cost: their number and bytes, and the time
// the page takes to make them at start.
//
//   node bench/web_jump_bench.mjs [--jumps N] [--seed S] [--web DIR] [--assets DIR]
//
// Defaults: 100 jumps, seed 28, the page in build/web (make web, make serve)
// and the artwork the build put beside it there; a folder without the three
// asset files is refused with the option to pass. Chromium from
// AFTERGLOW_CHROMIUM or /usr/bin/chromium (exit status 77 where it or
// playwright-core is missing).
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";

import { serve_page } from "./page_server.mjs";
import { browser_driver } from "../tests/support/browsers.mjs";
import { instantiate_core, module_file } from "../web/afterglow.js";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const { values: opt } = parseArgs({
    options: {
        jumps: { type: "string", default: "100" },
        seed: { type: "string", default: "28" },
        web: { type: "string", default: path.join(root, "build/web") },
        assets: { type: "string" },
    },
});
const assets_dir = opt.assets ?? opt.web;
const jumps = Number(opt.jumps), seed = Number(opt.seed);
if (!(Number.isInteger(jumps) && jumps >= 1) || !Number.isInteger(seed)) {
    console.error("web_jump_bench: --jumps takes a positive whole number, --seed a whole number");
    process.exit(2);
}
// Black pictures measure nothing: every asset file the module names must be
// there.
const module_path = path.join(opt.web, module_file);
if (!fs.existsSync(module_path)) {
    console.error(`web_jump_bench: no ${module_file} in ${opt.web}; build the page (make web) or pass --web DIR`);
    process.exit(2);
}
const asset_names = (await instantiate_core(fs.readFileSync(module_path))).assets.map((a) => a.name);
const missing = asset_names.filter((name) => !fs.existsSync(path.join(assets_dir, name)));
if (missing.length > 0) {
    console.error(`web_jump_bench: no ${missing.join(", ")} in ${assets_dir}; build the page (make web) or pass ` +
                  "--assets DIR with the packed artwork");
    process.exit(2);
}
const executablePath = process.env.AFTERGLOW_CHROMIUM || "/usr/bin/chromium";
if (!fs.existsSync(executablePath)) {
    console.error(`web_jump_bench: ${executablePath} is missing`);
    process.exit(77); // as the tests skip

}
const { chromium } = await browser_driver("playwright-core");

// The page's files from --web, the asset files from --assets.
const server = await serve_page(opt.web, assets_dir);

// Random frames 1..2000 from the seed (a linear congruential sequence).
const targets = [];
for (let s = seed >>> 0, i = 0; i < jumps; i++) {
    s = (Math.imul(s, 1103515245) + 12345) >>> 0;
    targets.push(1 + ((s >>> 8) % 2000));
}

const browser = await chromium.launch({
    executablePath, headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
});
let result;
try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 960 } });
    const started = Date.now();
    await page.goto(`${server.url}study.html?frame=1&zoom=2`);
    await page.waitForFunction(() => document.documentElement.dataset.state === "paused", null, { timeout: 120_000 });
    const ready_ms = Date.now() - started;
    // Each jump timed in the page, from the call to the canvas holding the
    // frame; the checksum read after, outside the time.
    result = await page.evaluate((frames) => {
        const times = [];
        const picture = document.getElementById("picture");
        for (const n of frames) {
            const t = performance.now();
            globalThis.afterglow_study.go(n);
            picture.getContext("2d").getImageData(0, 0, 1, 1); // the canvas has taken the picture
            times.push(performance.now() - t);
            if (Number(picture.dataset.frame) !== n)
                throw new Error(`asked for frame ${n}, shown ${picture.dataset.frame}`);
        }
        return { times, status: document.getElementById("status").textContent };
    }, targets);
    result.ready_ms = ready_ms;
} finally {
    await browser.close();
    await server.close();
}

const sorted = [...result.times].sort((a, b) => a - b);
const median = sorted.length % 2 ? sorted[(sorted.length - 1) / 2]
                                 : (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2;
const mean = result.times.reduce((a, b) => a + b, 0) / result.times.length;
console.log(`${jumps} random jumps between frames 1..2000 in Chromium (seed ${seed})`);
console.log(`median ${median.toFixed(2)} ms, mean ${mean.toFixed(2)} ms, slowest ${sorted.at(-1).toFixed(2)} ms`);
console.log(`page ready (module, artwork, snapshots) in ${result.ready_ms} ms; ${result.status}`);
