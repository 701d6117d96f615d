// afterglow in a browser: the drawing core as a WebAssembly module, driven one
// frame per animation frame. Loaded by index.html; Node imports the same
// functions (instantiate_core, load_assets, checksum_line) to check and time
// the module without a browser.

export const screen_width = 320;
export const screen_height = 240;
export const module_file = "afterglow.wasm";
export const largest_frame = 2147483647; // frame numbers are signed 32-bit

const rgba_bytes = screen_width * screen_height * 4;
const wasi_errno_nosys = 52;
const slice_ms = 30; // unpaced runs give the page back this often

// One line of checksums, "%d %08x" as afterglow-render writes it.
export function checksum_line(frame, crc) {
    return `${frame} ${crc.toString(16).padStart(8, "0")}`;
}

// The functions the page calls; a module without one of them is not the
// module this page was made with (an old copy in a cache, another build).
const needed_exports = [
    "memory", "web_asset_buffer", "web_asset_bytes", "web_asset_name", "web_rewind", "web_settled_frame",
    "web_step", "web_screen", "web_screen_bytes", "web_screen_crc32", "web_rgba", "web_rgba_of",
    "web_study_reset", "web_study_prepare", "web_study_seek", "web_study_frame", "web_previous_screen",
    "web_fire_buffer", "web_snapshot_interval", "web_snapshot_bytes", "web_snapshot_count", "web_changes_rgba",
    "web_crc32_of", "web_stretch_count", "web_stretch_name", "web_stretch_first", "web_stretch_last",
    "web_png_input", "web_png_input_bytes", "web_png_decode", "web_png_output", "web_png_width", "web_png_height",
    "web_png_reason", "web_artwork_png_name", "web_artwork_what", "web_artwork_width", "web_artwork_height",
];
const wasm_magic = [0x00, 0x61, 0x73, 0x6d];

// Instantiates the module from its bytes and calls its start-up. The core
// needs no system calls; should a build pull any in, each fails with ENOSYS
// (file reading among them: the page fetches the asset files itself).
// Throws an Error whose message says in words what is wrong with the bytes.
export async function instantiate_core(bytes) {
    const head = new Uint8Array(bytes.buffer ?? bytes, bytes.byteOffset ?? 0, Math.min(4, bytes.byteLength));
    if (head.length < 4 || wasm_magic.some((b, i) => head[i] !== b))
        throw new Error(`${module_file} is not a WebAssembly module (${bytes.byteLength} bytes of something else)`);
    let module;
    try {
        module = await WebAssembly.compile(bytes);
    } catch (e) {
        throw new Error(`${module_file} is damaged: ${e.message}`);
    }
    const exported = new Set(WebAssembly.Module.exports(module).map((e) => e.name));
    const lacking = needed_exports.filter((name) => !exported.has(name));
    if (lacking.length > 0)
        throw new Error(`${module_file} is not the module this page was made with (it lacks ${lacking[0]}); ` +
                        "reload the page, or build the page again");
    const imports = {};
    for (const imp of WebAssembly.Module.imports(module)) {
        if (imp.kind !== "function")
            throw new Error(`${module_file} needs ${imp.module}.${imp.name}, which the page does not have`);
        imports[imp.module] ??= {};
        imports[imp.module][imp.name] =
            imp.name === "proc_exit" ? (code) => { throw new Error(`${module_file} exited with ${code}`); }
                                     : () => wasi_errno_nosys;
    }
    const instance = await WebAssembly.instantiate(module, imports);
    const ex = instance.exports;
    ex._initialize?.();
    const memory = ex.memory;
    const name_of = (address) => {
        const bytes = new Uint8Array(memory.buffer, address);
        return new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0)));
    };
    // The asset files in the demo's order, each with the PNG picture it is
    // made from, as the module names them.
    const assets = [];
    for (let i = 0; ex.web_asset_bytes(i) > 0; i++)
        assets.push({
            name: name_of(ex.web_asset_name(i)), address: ex.web_asset_buffer(i), bytes: ex.web_asset_bytes(i),
            png: name_of(ex.web_artwork_png_name(i)), what: name_of(ex.web_artwork_what(i)),
        });

    // Views of the module's memory, made again only if the memory grew (as
    // the snapshots make it do).
    let buffer = null, screen = null, rgba = null;
    const views = () => {
        if (buffer !== memory.buffer) {
            buffer = memory.buffer;
            screen = new Uint8Array(buffer, ex.web_screen(), ex.web_screen_bytes());
            rgba = new Uint8ClampedArray(buffer, ex.web_rgba(), rgba_bytes);
        }
    };
    const picture_bytes = ex.web_screen_bytes();
    // Asset i's picture: its buffer's first bytes.
    const artwork_picture = (i) => ({
        address: assets[i].address, width: ex.web_artwork_width(i), height: ex.web_artwork_height(i),
    });
    return {
        assets,
        // The bytes of asset buffer i, to be written before rewind().
        asset_view: (i) => new Uint8Array(memory.buffer, assets[i].address, assets[i].bytes),
        // The last frame of the whole timeline, as the tests and benchmarks play it.
        settled_frame: ex.web_settled_frame(),
        rewind: () => ex.web_rewind(),
        step: () => ex.web_step(),
        // screen_buf as it is now: blue, green, red per pixel.
        screen: () => { views(); return screen; },
        // The CRC-32 of screen_buf, as afterglow-render prints it.
        screen_crc32: () => ex.web_screen_crc32() >>> 0,
        // screen_buf converted to canvas RGBA.
        rgba: () => { ex.web_rgba(); views(); return rgba; },

        // Decodes a PNG file's bytes as artwork for asset i with the module's
        // own reader: {bytes} (the asset's whole buffer) or {error}, in the
        // words of afterglow-assets pack, the file called name.
        decode_png: (i, name, bytes) => decode_png(ex, assets, i, name, bytes),

        // The study page's side: snapshots, any frame, the working buffers.
        study: {
            // Drops the snapshots and rewinds; after any change of the assets.
            reset: () => ex.web_study_reset(),
            // Snapshots up to frame last; false when memory ran out.
            prepare: (last) => ex.web_study_prepare(last) !== 0,
            // The whole state at frame n (0: before the first), exactly.
            seek: (n) => ex.web_study_seek(n),
            frame: () => ex.web_study_frame(),
            snapshot_interval: ex.web_snapshot_interval(),
            snapshot_bytes: () => ex.web_snapshot_bytes(),
            snapshot_count: () => ex.web_snapshot_count(),
            // Each picture the page shows, as {address, width, height} of
            // blue, green, red bytes in the module's memory.
            pictures: {
                screen: { address: ex.web_screen(), width: screen_width, height: screen_height },
                previous: { address: ex.web_previous_screen(), width: screen_width, height: screen_height },
                fire: { address: ex.web_fire_buffer(), width: screen_width, height: screen_height },
                end: artwork_picture(0),
                mask: artwork_picture(1),
                sprite: artwork_picture(2),
            },
            // The bytes of a picture, as they are now.
            bytes_of: (p) => new Uint8Array(memory.buffer, p.address, p.width * p.height * 3),
            crc32_of: (p) => ex.web_crc32_of(p.address, p.width * p.height * 3) >>> 0,
            // A picture as canvas RGBA (valid until the next call).
            rgba_of: (p) => new Uint8ClampedArray(memory.buffer, ex.web_rgba_of(p.address, p.width, p.height),
                                                  p.width * p.height * 4),
            // The frame's changes from the previous frame as canvas RGBA.
            changes_rgba: () => new Uint8ClampedArray(memory.buffer, ex.web_changes_rgba(), picture_bytes / 3 * 4),
            // The named stretches of the timeline: [{name, first, last}].
            stretches: () => Array.from({ length: ex.web_stretch_count() }, (_, i) => ({
                name: name_of(ex.web_stretch_name(i)), first: ex.web_stretch_first(i), last: ex.web_stretch_last(i),
            })),
        },
    };
}

const grouped = (n) => n.toLocaleString("en-US");

function decode_png(ex, assets, i, name, bytes) {
    const limit = ex.web_png_input_bytes();
    const size_text = (w, h) => `${w} \u00d7 ${h}`;
    const expected = size_text(ex.web_artwork_width(i), ex.web_artwork_height(i));
    if (bytes.length > limit)
        return { error: `${name} is too large for a picture of ${expected} (${grouped(bytes.length)} bytes; ` +
                        `a PNG file may have at most ${grouped(limit)})` };
    if (bytes.length === 0)
        return { error: `${name} is not a PNG file (it is empty)` };
    new Uint8Array(ex.memory.buffer, ex.web_png_input(), bytes.length).set(bytes);
    const fault = ex.web_png_decode(i, bytes.length);
    const memory = new Uint8Array(ex.memory.buffer);
    switch (fault) {
    case 0:
        return { bytes: memory.slice(ex.web_png_output(), ex.web_png_output() + assets[i].bytes) };
    case 1:
        return { error: `${name} is not a PNG file` };
    case 2:
        return { error: `${name} is ${size_text(ex.web_png_width() >>> 0, ex.web_png_height() >>> 0)}; ` +
                        `${assets[i].what} must be ${expected}` };
    default: {
        const at = ex.web_png_reason();
        const reason = new TextDecoder().decode(memory.subarray(at, memory.indexOf(0, at)));
        return { error: `${name} is a damaged PNG file: ${reason}` };
    }
    }
}

// Writes each asset's bytes into its buffer: at most the buffer's size, the
// rest zero. fetch_bytes(name, count) gives a file's bytes, empty when the
// file is missing.
export async function load_assets(core, fetch_bytes) {
    const files = await Promise.all(core.assets.map((a) => fetch_bytes(a.name, a.bytes)));
    files.forEach((bytes, i) => {
        const view = core.asset_view(i);
        view.fill(0);
        view.set(bytes.subarray(0, view.length));
    });
}

// Whether a successful answer is the file asked for: not a page (a folder's
// listing, or the index page some hosts send for any unknown path), and, if
// a redirect led elsewhere, to a file of the same name (a folder's listing
// ends in "/"; a host may well keep its files on another server).
function is_the_file(response, url) {
    const type = (response.headers.get("Content-Type") ?? "").split(";")[0].trim().toLowerCase();
    if (type === "text/html" || type === "application/xhtml+xml")
        return false;
    const file_name = (u) => u.pathname.slice(u.pathname.lastIndexOf("/") + 1);
    return file_name(new URL(response.url || url)) === file_name(url);
}

// How long a file may take, from the request to its last byte needed; a
// file that takes longer counts as missing, as a 404 does, rather than
// leaving the page black while a server stalls.
export const file_time_limit_ms = 10_000;

// The first count bytes of the file at url, fewer if it is shorter; none if
// it is missing, cannot be fetched, the answer is not the file, or it has
// not all arrived within file_time_limit_ms (then late() is called). Stops
// reading once count bytes are in, so an oversized file costs no more than
// that.
export async function fetch_prefix(url, count, late = () => {}) {
    const abort = new AbortController();
    let timed_out = false;
    const timer = setTimeout(() => {
        timed_out = true;
        abort.abort();
    }, file_time_limit_ms);
    try {
        const bytes = await read_prefix(url, count, abort.signal);
        return timed_out ? new Uint8Array(0) : bytes;
    } finally {
        clearTimeout(timer);
        if (timed_out)
            late();
    }
}

async function read_prefix(url, count, signal) {
    let response;
    try {
        response = await fetch(url, { signal });
    } catch {
        return new Uint8Array(0);
    }
    if (!response.ok || !is_the_file(response, url)) {
        response.body?.cancel().catch(() => {});
        return new Uint8Array(0);
    }
    const out = new Uint8Array(count);
    let have = 0;
    if (!response.body) {
        const all = new Uint8Array(await response.arrayBuffer().catch(() => new ArrayBuffer(0)));
        have = Math.min(all.length, count);
        out.set(all.subarray(0, have));
        return out.subarray(0, have);
    }
    const reader = response.body.getReader();
    try {
        while (have < count) {
            const { done, value } = await reader.read();
            if (done)
                break;
            const n = Math.min(value.length, count - have);
            out.set(value.subarray(0, n), have);
            have += n;
        }
    } catch {
        // A connection lost halfway: what arrived stays, as a short file.
    }
    reader.cancel().catch(() => {});
    return out.subarray(0, have);
}

// Fetches the module and the asset files beside the page and writes the
// assets into the module. Returns {core, late}: late lists the asset files
// that did not arrive in time. Throws an Error that says in words what went
// wrong with the module.
export async function load_page_core(base) {
    let response;
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), file_time_limit_ms);
    let bytes;
    try {
        response = await fetch(new URL(module_file, base), { signal: abort.signal });
        if (!response.ok)
            throw new Error(`${module_file}: ${response.status} ${response.statusText}`);
        bytes = await response.arrayBuffer();
    } catch (e) {
        if (abort.signal.aborted)
            throw new Error(`${module_file} did not arrive within ${file_time_limit_ms / 1000} seconds`);
        throw e;
    } finally {
        clearTimeout(timer);
    }
    const core = await instantiate_core(bytes);
    const late = [];
    await load_assets(core, (name, count) => fetch_prefix(new URL(name, base), count, () => late.push(name)));
    return { core, late };
}

// The sentence that names the asset files that did not arrive in time.
export function late_files_text(late) {
    const names = late.length === 1 ? late[0] : `${late.slice(0, -1).join(", ")} and ${late.at(-1)}`;
    return `${names} did not arrive within ${file_time_limit_ms / 1000} seconds; ` +
        `the demo plays without ${late.length === 1 ? "it" : "them"}, as without a missing file.`;
}

// A positive frame count from the query parameter, null when absent.
function frame_count(params, name) {
    const text = params.get(name);
    if (text === null)
        return null;
    const n = /^[0-9]+$/.test(text) ? Number(text) : NaN;
    if (!(n >= 1 && n <= largest_frame))
        throw new Error(`${name}=${text}: give a frame count from 1 to ${largest_frame}`);
    return n;
}

// Hands the page back to the browser for a moment: a message to itself, which
// unlike a zero timeout is not held back by the browser's minimum delay for
// repeated timeouts.
const yield_to_page = () =>
    new Promise((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
            channel.port1.close();
            resolve();
        };
        channel.port2.postMessage(null);
    });

// Says in #message why the page cannot go on (failure.js, loaded by the
// page before this script).
export function show_failure(text) {
    globalThis.show_failure(text);
}

// The demo page's own state: the module, the canvases, the frame shown.
const demo = {
    core: null,
    canvas: null, // the visible canvas, enlarged by a whole factor
    ctx: null,
    small_ctx: null, // 320 x 240, what each frame is put into
    image: null, // the last frame shown, over the module's memory
    frame: 0,
    stopped: false,
    pending: 0, // the animation frame asked for
};

function draw() {
    if (demo.image === null)
        return;
    demo.small_ctx.putImageData(demo.image, 0, 0);
    demo.ctx.drawImage(demo.small_ctx.canvas, 0, 0, demo.canvas.width, demo.canvas.height);
}

function step() {
    demo.frame = demo.core.step();
    demo.canvas.dataset.frame = demo.frame;
}

function show() {
    const rgba = demo.core.rgba();
    if (demo.image === null || demo.image.data !== rgba)
        demo.image = new ImageData(rgba, screen_width, screen_height);
    draw();
}

// The picture: each frame goes into a 320 x 240 canvas, which is drawn
// enlarged by a whole factor with nearest-neighbour sampling into the
// visible canvas; CSS then scales that to the largest centred 4:3 area with
// smoothing, which only has the remainder left to do.
function fit() {
    const root = document.documentElement, canvas = demo.canvas;
    const dpr = window.devicePixelRatio || 1;
    const css_w = root.clientWidth, css_h = root.clientHeight;
    const dev_w = Math.floor(css_w * dpr), dev_h = Math.floor(css_h * dpr);
    let area_w = dev_w, area_h = Math.floor((dev_w * 3) / 4);
    if (area_h > dev_h) {
        area_h = dev_h;
        area_w = Math.floor((dev_h * 4) / 3);
    }
    const k = Math.max(1, Math.floor(Math.min(area_w / screen_width, area_h / screen_height)));
    canvas.width = screen_width * k;
    canvas.height = screen_height * k;
    canvas.style.width = `${area_w / dpr}px`;
    canvas.style.height = `${area_h / dpr}px`;
    canvas.style.left = `${Math.floor((dev_w - area_w) / 2) / dpr}px`;
    canvas.style.top = `${Math.floor((dev_h - area_h) / 2) / dpr}px`;
    demo.ctx.imageSmoothingEnabled = false; // reset with the canvas size
    draw();
}

// The device pixel ratio changes with the zoom and between screens.
function watch_ratio() {
    matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`)
        .addEventListener("change", () => { fit(); watch_ratio(); }, { once: true });
}

// Escape ends the demo: no further frame, the last one stays, and full
// screen is left.
function stop() {
    demo.stopped = true;
    cancelAnimationFrame(demo.pending);
    document.documentElement.dataset.state = "stopped";
    if (document.fullscreenElement)
        document.exitFullscreen().catch(() => {});
}

// A click or any other key enters full screen, and, where the browser
// allows it, keeps Escape for the page while there.
function enter_full_screen() {
    const root = document.documentElement;
    document.getElementById("notice").hidden = true;
    if (demo.stopped || document.fullscreenElement || !root.requestFullscreen)
        return;
    root.requestFullscreen()
        .then(() => navigator.keyboard?.lock?.(["Escape"]))
        .catch(() => {});
}

function on_key(e) {
    if (e.key === "Escape" || e.key === "Esc") {
        e.preventDefault();
        if (!demo.stopped)
            stop();
    } else if (!e.repeat && e.key !== "Tab") {
        // Tab leaves the picture for the link to the study page.
        enter_full_screen();
    }
}

// Frames 1..last as fast as the machine draws them, with a look at each
// frame when it is drawn (for the checksums); the page stays responsive.
async function run_unpaced(last, each) {
    while (demo.frame < last && !demo.stopped) {
        const until = performance.now() + slice_ms;
        do {
            step();
            each?.();
        } while (demo.frame < last && performance.now() < until);
        show();
        await yield_to_page();
    }
}

// ?checksums=N: frames 1..N unpaced, their checksum lines in #checksums. The
// list is marked done only when it is complete; a run stopped with Escape
// shows the lines it has and is marked stopped instead.
async function write_checksums(count) {
    const out = document.getElementById("checksums");
    const lines = [];
    await run_unpaced(count, () => lines.push(checksum_line(demo.frame, demo.core.screen_crc32())));
    out.textContent = lines.length > 0 ? lines.join("\n") + "\n" : "";
    if (lines.length === count)
        out.dataset.done = "1";
    else
        out.dataset.stopped = String(lines.length); // the last frame listed
}

// One frame per refresh of the display.
function play() {
    const tick = () => {
        if (demo.stopped)
            return;
        step();
        show();
        demo.pending = requestAnimationFrame(tick);
    };
    demo.pending = requestAnimationFrame(tick);
}

async function start_page() {
    const root = document.documentElement;
    // Opened as a file: failure.js has said already how to serve the page.
    if (location.protocol === "file:")
        return;
    if (typeof WebAssembly !== "object") {
        show_failure("afterglow needs WebAssembly, which this browser does not have.");
        return;
    }

    let checksums, hold;
    try {
        const params = new URLSearchParams(location.search);
        checksums = frame_count(params, "checksums");
        hold = frame_count(params, "hold");
    } catch (e) {
        show_failure(e.message);
        return;
    }

    try {
        let late;
        ({ core: demo.core, late } = await load_page_core(document.baseURI));
        if (late.length > 0) {
            const notice = document.getElementById("notice");
            notice.textContent = late_files_text(late);
            notice.hidden = false;
        }
    } catch (e) {
        show_failure(`afterglow could not start: ${e.message}`);
        return;
    }
    demo.core.rewind();

    demo.canvas = document.getElementById("picture");
    demo.ctx = demo.canvas.getContext("2d", { alpha: false });
    const small = document.createElement("canvas");
    small.width = screen_width;
    small.height = screen_height;
    demo.small_ctx = small.getContext("2d");
    fit();
    watch_ratio();
    window.addEventListener("resize", fit);
    window.addEventListener("keydown", on_key);
    window.addEventListener("click", enter_full_screen);

    root.dataset.state = "playing";
    if (checksums !== null || hold !== null) {
        if (checksums !== null)
            await write_checksums(checksums);
        else
            await run_unpaced(hold);
        if (!demo.stopped)
            root.dataset.state = "held";
    } else {
        play();
    }
}

// index.html plays the demo; the study page imports this file for its
// functions only.
if (typeof document !== "undefined" && document.documentElement.dataset.page === "demo")
    start_page();
