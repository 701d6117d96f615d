// What the browser page's tests share: where the build put things, the native
// renderer's checksums and frames, asset files of every odd kind, a local web
// server for the page, PNG decoding for screenshots, and the PNG fixtures
// the Python support writes.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";

import { instantiate_core } from "../../web/afterglow.js";

export const width = 320;
export const height = 240;
export const picture_bytes = width * height * 3;

function required_env(name) {
    const value = process.env[name];
    if (!value)
        throw new Error(`${name} is not set; run the tests through ctest`);
    return value;
}

// The asset files' names and sizes as the demo reads them, in its order,
// from the asset tool ("NAME BYTES PNG WIDTH HEIGHT" lines), as
// scripts/sanitize and the Python tests take them.
export const asset_sizes = Object.fromEntries(
    execFileSync(required_env("AFTERGLOW_ASSETS_BIN"), ["list"], { encoding: "utf8" })
        .trim().split("\n").map((line) => line.split(/\s+/)).map(([name, bytes]) => [name, Number(bytes)]));

export const web_dir = required_env("AFTERGLOW_WEB_DIR"); // the built page
export const render_bin = required_env("AFTERGLOW_RENDER_BIN"); // afterglow-render
export const artwork_dir = required_env("AFTERGLOW_ARTWORK_DIR"); // our packed artwork
export const assets_bin = required_env("AFTERGLOW_ASSETS_BIN"); // afterglow-assets, for the PNG tests
export const pictures_dir = path.join(path.dirname(new URL(import.meta.url).pathname), "../../assets"); // its PNG sources
const fixtures_script = path.join(path.dirname(new URL(import.meta.url).pathname), "png_fixtures.py");

// The built module's bytes, and the last frame of the whole timeline as the
// core's phase table has it.
export const module_bytes = fs.readFileSync(path.join(web_dir, "afterglow.wasm"));
export const settled_frame = (await instantiate_core(module_bytes)).settled_frame;

// Random bytes from a seed (xorshift32), the same on every run.
export function seeded_bytes(seed, count) {
    const out = new Uint8Array(count);
    let s = seed >>> 0 || 1;
    for (let i = 0; i < count; i++) {
        s ^= s << 13;
        s >>>= 0;
        s ^= s >>> 17;
        s ^= s << 5;
        s >>>= 0;
        out[i] = s & 0xff;
    }
    return out;
}

// Our artwork's three files by name.
export function artwork() {
    return Object.fromEntries(Object.keys(asset_sizes).map((n) => [n, fs.readFileSync(path.join(artwork_dir, n))]));
}

// Writes files ({name: bytes, or null for none}) into a fresh folder and
// returns it.
export function asset_folder(files) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "afterglow-web-"));
    for (const [name, bytes] of Object.entries(files))
        if (bytes !== null)
            fs.writeFileSync(path.join(dir, name), bytes);
    return dir;
}

// afterglow-render's checksum lines of frames 1..last with these files.
export function native_checksums(files, last) {
    const dir = asset_folder(files);
    try {
        return execFileSync(render_bin, ["--assets", dir, "--to", String(last), "--checksums"],
                            { encoding: "utf8", maxBuffer: 1 << 26 });
    } finally {
        fs.rmSync(dir, { recursive: true, force: true });
    }
}

// afterglow-render's picture of one frame with these files: blue, green, red.
export function native_frame(files, frame) {
    const dir = asset_folder(files);
    try {
        return execFileSync(render_bin, ["--assets", dir, "--from", String(frame), "--to", String(frame),
                                         "--raw", "-"], { maxBuffer: 1 << 26 });
    } finally {
        fs.rmSync(dir, { recursive: true, force: true });
    }
}

// A web server on 127.0.0.1 for the built page. overrides maps a path (as
// requested, without the leading slash) to the bytes to serve instead, null
// for 404, or a function (request, response) that answers by itself. Returns
// {url, overrides, close}.
export async function serve_page() {
    const overrides = {};
    const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm" };
    const server = http.createServer((req, res) => {
        const name = decodeURIComponent(new URL(req.url, "http://x").pathname).replace(/^\/+/, "") || "index.html";
        let body = null;
        if (typeof overrides[name] === "function")
            return overrides[name](req, res);
        if (name in overrides)
            body = overrides[name];
        else if (!name.includes("..") && !name.includes("/") && fs.existsSync(path.join(web_dir, name)))
            body = fs.readFileSync(path.join(web_dir, name));
        if (body === null) {
            res.writeHead(404, { "Content-Type": "text/plain" });
            res.end("not found\n");
            return;
        }
        res.writeHead(200, {
            "Content-Type": types[path.extname(name)] ?? "application/octet-stream",
            "Content-Length": body.length,
            "Cache-Control": "no-store",
        });
        res.end(body);
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    return {
        url: `http://127.0.0.1:${server.address().port}/`,
        overrides,
        close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
    };
}

// {width, height, rgb} of an 8-bit, non-interlaced RGB or RGBA PNG.
export function decode_png(png) {
    if (png.readUInt32BE(0) !== 0x89504e47)
        throw new Error("not a PNG");
    let pos = 8, w = 0, h = 0, bpp = 0;
    const idat = [];
    while (pos < png.length) {
        const n = png.readUInt32BE(pos);
        const kind = png.toString("latin1", pos + 4, pos + 8);
        const body = png.subarray(pos + 8, pos + 8 + n);
        if (kind === "IHDR") {
            w = body.readUInt32BE(0);
            h = body.readUInt32BE(4);
            const [depth, type, interlace] = [body[8], body[9], body[12]];
            if (depth !== 8 || (type !== 2 && type !== 6) || interlace !== 0)
                throw new Error(`unexpected PNG: depth ${depth}, type ${type}, interlace ${interlace}`);
            bpp = type === 2 ? 3 : 4;
        } else if (kind === "IDAT") {
            idat.push(body);
        }
        pos += 12 + n;
    }
    const raw = zlib.inflateSync(Buffer.concat(idat));
    const stride = w * bpp;
    const rgb = new Uint8Array(w * h * 3);
    let prev = new Uint8Array(stride);
    for (let y = 0; y < h; y++) {
        const filter = raw[y * (stride + 1)];
        const line = Uint8Array.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
        for (let i = 0; i < stride; i++) {
            const a = i >= bpp ? line[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
            let p;
            switch (filter) {
            case 0: p = 0; break;
            case 1: p = a; break;
            case 2: p = b; break;
            case 3: p = (a + b) >> 1; break;
            case 4: {
                const q = a + b - c, pa = Math.abs(q - a), pb = Math.abs(q - b), pc = Math.abs(q - c);
                p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                break;
            }
            default: throw new Error(`bad PNG filter ${filter}`);
            }
            line[i] = (line[i] + p) & 0xff;
        }
        for (let x = 0; x < w; x++)
            rgb.set(line.subarray(x * bpp, x * bpp + 3), (y * w + x) * 3);
        prev = line;
    }
    return { width: w, height: h, rgb };
}

// A frame (blue, green, red) enlarged k times by repeating pixels, as RGB.
export function enlarged_rgb(frame, k) {
    const w = width * k, out = new Uint8Array(w * height * k * 3);
    for (let y = 0; y < height * k; y++) {
        const src = Math.floor(y / k) * width * 3;
        for (let x = 0; x < w; x++) {
            const s = src + Math.floor(x / k) * 3, d = (y * w + x) * 3;
            out[d] = frame[s + 2];
            out[d + 1] = frame[s + 1];
            out[d + 2] = frame[s];
        }
    }
    return out;
}

// The first pixel (x, y) where two equal-sized RGB pictures differ, or null.
export function first_difference(a, b, w) {
    for (let i = 0; i < a.length; i++)
        if (a[i] !== b[i]) {
            const p = Math.floor(i / 3);
            return { x: p % w, y: Math.floor(p / w) };
        }
    return null;
}

// The PNG fixtures of one set ("reader" or "study"), written by the Python
// support (tests/support/png_fixtures.py), the one place the tests make
// PNG files: its manifest with each entry's file read into bytes.
export function png_fixtures(set) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "afterglow-png-fixtures-"));
    try {
        execFileSync(process.env.AFTERGLOW_PYTHON || "python3", [fixtures_script, set, dir],
                     { stdio: ["ignore", "ignore", "inherit"] });
        // {file} alone stands for the file's bytes; beside other fields, the
        // bytes join them.
        const read = (value) => {
            if (Array.isArray(value))
                return value.map(read);
            if (typeof value !== "object" || value === null)
                return value;
            const bytes = typeof value.file === "string" ? fs.readFileSync(path.join(dir, value.file)) : null;
            if (bytes && Object.keys(value).length === 1)
                return bytes;
            const out = Object.fromEntries(Object.entries(value).map(([k, v]) => [k, read(v)]));
            if (bytes)
                out.bytes = bytes;
            return out;
        };
        return read(JSON.parse(fs.readFileSync(path.join(dir, "manifest.json"), "utf8")));
    } finally {
        fs.rmSync(dir, { recursive: true, force: true });
    }
}

// The artwork's PNG names beside the raw files afterglow-assets pack makes
// of them.
export const png_names = { "end.png": "end.raw", "logo.png": "vorpa2.raw", "spark.png": "newfire.raw" };

// afterglow-assets pack over the three pictures ({name: bytes}): {raw:
// {name: bytes}} or {error: its message without the program's name and the
// folder}.
export function native_pack(pictures) {
    const from = asset_folder(pictures), to = fs.mkdtempSync(path.join(os.tmpdir(), "afterglow-packed-"));
    try {
        execFileSync(assets_bin, ["pack", "--from", from, "--to", to], { stdio: ["ignore", "ignore", "pipe"] });
        return { raw: Object.fromEntries(Object.values(png_names).map((n) => [n, fs.readFileSync(path.join(to, n))])) };
    } catch (e) {
        const text = String(e.stderr ?? e.message).trim().split("\n")[0];
        return { error: text.replace(/^afterglow-assets: /, "").replaceAll(`${from}/`, "") };
    } finally {
        fs.rmSync(from, { recursive: true, force: true });
        fs.rmSync(to, { recursive: true, force: true });
    }
}

// The shipped artwork's pictures by name.
export function shipped_pictures() {
    return Object.fromEntries(Object.keys(png_names).map((n) => [n, fs.readFileSync(path.join(pictures_dir, n))]));
}
