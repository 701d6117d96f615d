// The WebAssembly module against the native core in one run: the time to
// draw frames 1..N in Node (the page's own loading code, V8 as in Chromium)
// beside `afterglow-render --bench` over the same frames and asset files,
// runs interleaved, and their ratio.
//
//   node bench/web_bench.mjs [--to N] [--runs R] [--web DIR] [--render BIN] [--assets DIR]
//
// Defaults: frames 1..1700, 5 runs, the page in build/web, build/bin/afterglow-render
// and our artwork in build/share/afterglow.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";

import { instantiate_core, load_assets } from "../web/afterglow.js";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const { values: opt } = parseArgs({
    options: {
        to: { type: "string", default: "1700" },
        runs: { type: "string", default: "5" },
        web: { type: "string", default: path.join(root, "build/web") },
        render: { type: "string", default: path.join(root, "build/bin/afterglow-render") },
        assets: { type: "string", default: path.join(root, "build/share/afterglow") },
    },
});
const last = Number(opt.to), runs = Number(opt.runs);
if (!(Number.isInteger(last) && last >= 1) || !(Number.isInteger(runs) && runs >= 1)) {
    console.error("web_bench: --to and --runs take a positive whole number");
    process.exit(2);
}

const core = await instantiate_core(fs.readFileSync(path.join(opt.web, "afterglow.wasm")));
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

module_ms(false); // compile the hot code before timing
const times = { native: [], module: [], page: [] };
for (let r = 0; r < runs; r++) {
    times.native.push(native_ms());
    times.module.push(module_ms(false));
    times.page.push(module_ms(true));
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const best = (xs) => Math.min(...xs);
const row = (name, xs) =>
    console.log(`${name.padEnd(34)} ${best(xs).toFixed(1).padStart(9)} ${median(xs).toFixed(1).padStart(9)}`);

console.log(`frames 1..${last}, ${runs} runs, node ${process.versions.node}`);
console.log(`${"".padEnd(34)} ${"best ms".padStart(9)} ${"median ms".padStart(9)}`);
row("native core (afterglow-render)", times.native);
row("WebAssembly module", times.module);
row("module + RGBA for the canvas", times.page);
console.log(`ratio module / native: ${(best(times.module) / best(times.native)).toFixed(2)} (best), ` +
            `${(median(times.module) / median(times.native)).toFixed(2)} (median)`);
