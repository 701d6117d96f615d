// The study page's jumps in headless Chromium: the time from a control asking
// for frame N to the picture of frame N in the canvas (the module's state
// restored from the nearest snapshot and drawn forward, the view converted
// and put into the canvas), for random jumps between frames 1..2000 of our
// artwork; and what the snapshots cost: their number and bytes, and the time
// the page takes to make them at start.
//
//   node bench/web_jump_bench.mjs [--jumps N] [--seed S] [--web DIR] [--assets DIR]
//
// Defaults: 100 jumps, seed 28, the page in build/web and our artwork in
// build/share/afterglow; Chromium from AFTERGLOW_CHROMIUM or /usr/bin/chromium
// (exit status 77 where it is missing).
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";

import { serve_page } from "./page_server.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const { values: opt } = parseArgs({
    options: {
        jumps: { type: "string", default: "100" },
        seed: { type: "string", default: "28" },
        web: { type: "string", default: path.join(root, "build/web") },
        assets: { type: "string", default: path.join(root, "build/share/afterglow") },
    },
});
const jumps = Number(opt.jumps), seed = Number(opt.seed);
if (!(Number.isInteger(jumps) && jumps >= 1) || !Number.isInteger(seed)) {
    console.error("web_jump_bench: --jumps takes a positive whole number, --seed a whole number");
    process.exit(2);
}
const executablePath = process.env.AFTERGLOW_CHROMIUM || "/usr/bin/chromium";
if (!fs.existsSync(executablePath)) {
    console.error(`web_jump_bench: ${executablePath} is missing`);
    process.exit(77); // as the tests skip

}
const { chromium } = await import("playwright-core");

// The page's files from --web, the asset files from --assets.
const server = await serve_page(opt.web, opt.assets);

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
