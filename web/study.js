// The study page: the demo's frames one at a time, any frame by number, the
// working buffers as views, zoom with a pixel readout, and artwork dropped
// onto the page. Every frame shown is the timeline's own, byte for byte: the
// module keeps snapshots of the whole state and draws forward from the
// nearest one.
import { late_files_text, load_page_core, screen_height, screen_width, show_failure } from "./afterglow.js";

export const first_frame = 1;
export const last_frame = 2000;
export const largest_zoom = 16;
const views = ["screen", "changes", "fire", "mask", "sprite", "end"];
const view_titles = {
    screen: "the screen picture", changes: "what changed from the previous frame", fire: "the fire's buffer",
    mask: "the logo mask", sprite: "the spark sprite", end: "the end picture",
};

const $ = (id) => document.getElementById(id);
const hex = (b) => b.toString(16).padStart(2, "0");
const crc_text = (crc) => crc.toString(16).padStart(8, "0");

// The page's state: what it shows and what it was given.
const page = {
    core: null,
    late: [], // asset files that did not arrive in time
    shipped: [], // the shipped asset files' bytes, to go back to
    stretches: [], // the named stretches of frames 1..last_frame
    end_picture_frame: last_frame,
    status_text: "", // the snapshots' line, which a refused frame number replaces for a while
    frame: first_frame,
    view: "screen",
    zoom: 2,
    playing: false,
    pending: 0, // the animation frame asked for while playing
    pointer: null, // where the pointer is over the picture
    key_pixel: null, // the pixel the arrow keys moved to
};

// The page's state from its address: ?frame=N&view=V&zoom=Z, each checked;
// what is missing or out of range takes its default.
function state_from_address() {
    const params = new URLSearchParams(location.search);
    const whole = (name, lo, hi, fallback) => {
        const text = params.get(name);
        const n = text !== null && /^[0-9]+$/.test(text) ? Number(text) : NaN;
        return n >= lo && n <= hi ? n : fallback;
    };
    const view = params.get("view");
    return {
        frame: whole("frame", first_frame, last_frame, first_frame),
        view: views.includes(view) ? view : "screen",
        zoom: whole("zoom", 1, largest_zoom, 2),
    };
}

// The address says what is shown; while playing it is left alone (browsers
// refuse many changes a second) and set when the playing stops.
function update_address() {
    const params = new URLSearchParams(location.search);
    params.set("frame", page.frame);
    params.set("view", page.view);
    params.set("zoom", page.zoom);
    history.replaceState(null, "", `?${params}`);
}

function set_status(text) {
    $("status").textContent = text;
}

// Snapshots over every frame the page reaches, after any change of the
// assets.
async function prepare_snapshots() {
    const study = page.core.study;
    set_status("Preparing the snapshots…");
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
    study.reset();
    page.status_text = study.prepare(last_frame)
        ? `Snapshots every ${study.snapshot_interval} frames: ${study.snapshot_count()} of them, ` +
          `${(study.snapshot_bytes() / 1e6).toFixed(1)} MB.`
        : "Not enough memory for every snapshot: far jumps draw more frames.";
    if (page.late.length > 0)
        page.status_text += ` ${late_files_text(page.late)}`;
    set_status(page.status_text);
}

function stretch_of(n) {
    return page.stretches.find((s) => n >= s.first && n <= s.last) ?? page.stretches.at(-1);
}

// The phase marks under the scrubber, each as wide as its stretch.
function add_phase_marks() {
    const list = $("phases");
    for (const s of page.stretches) {
        const item = document.createElement("li");
        item.style.flex = `${s.last - s.first + 1} 1 0`;
        const button = document.createElement("button");
        button.type = "button";
        button.textContent = s.name;
        button.title = `${s.name}: frames ${s.first}–${s.last}`;
        button.setAttribute("aria-label", `${s.name}, frames ${s.first} to ${s.last}`);
        button.dataset.first = s.first;
        button.addEventListener("click", () => move(s.first));
        item.append(button);
        list.append(item);
    }
}

// The picture of a view: its bytes in the module, or null for the changes
// view, which is made as RGBA.
function picture_of(view) {
    return view === "changes" ? null : page.core.study.pictures[view];
}

// Draws the current frame in the current view and zoom, and brings every
// control, the address and the readout up to date.
function show() {
    const study = page.core.study, canvas = $("picture");
    const picture = picture_of(page.view);
    const w = picture?.width ?? screen_width, h = picture?.height ?? screen_height;
    if (canvas.width !== w || canvas.height !== h) {
        canvas.width = w;
        canvas.height = h;
    }
    canvas.style.width = `${w * page.zoom}px`;
    canvas.style.height = `${h * page.zoom}px`;
    const rgba = picture ? study.rgba_of(picture) : study.changes_rgba();
    canvas.getContext("2d", { alpha: false }).putImageData(new ImageData(rgba, w, h), 0, 0);

    const stretch = stretch_of(page.frame);
    canvas.dataset.frame = page.frame;
    canvas.dataset.crc = crc_text(page.core.screen_crc32());
    canvas.dataset.view = page.view;
    if (picture)
        canvas.dataset.viewCrc = crc_text(study.crc32_of(picture));
    else
        delete canvas.dataset.viewCrc;
    canvas.dataset.zoom = page.zoom;
    canvas.setAttribute("aria-label", `${view_titles[page.view]}, frame ${page.frame} (${stretch.name})`);
    const scrubber = $("scrubber"), field = $("frame-field");
    scrubber.value = page.frame;
    scrubber.setAttribute("aria-valuetext", `frame ${page.frame}, ${stretch.name}`);
    if (document.activeElement !== field || Number(field.value) !== page.frame)
        field.value = page.frame;
    $("phase-name").textContent = stretch.name;
    for (const b of $("phases").querySelectorAll("button"))
        b.setAttribute("aria-current", String(Number(b.dataset.first) === stretch.first));
    $("view").value = page.view;
    $("zoom").value = String(page.zoom);
    if (!page.playing)
        update_address();
    update_readout();
}

// Any frame: the module's state becomes exactly the timeline's at n. A
// refused frame number is forgotten once a frame is reached.
function go(n) {
    page.frame = Math.min(last_frame, Math.max(first_frame, Math.round(n)));
    page.core.study.seek(page.frame);
    if ($("frame-field").hasAttribute("aria-invalid")) {
        $("frame-field").removeAttribute("aria-invalid");
        set_status(page.status_text);
    }
    show();
}

// A control that moves the frame pauses the playing first.
function move(n) {
    set_playing(false);
    go(n);
}

// The frame field: a whole number of 1..last_frame, else refused in words.
function on_frame_field() {
    const field = $("frame-field");
    const text = field.value.trim();
    const n = /^[0-9]+$/.test(text) ? Number(text) : NaN;
    if (n >= first_frame && n <= last_frame) {
        move(n);
    } else {
        field.setAttribute("aria-invalid", "true");
        set_status(`Give a frame from ${first_frame} to ${last_frame}.`);
    }
}

// Playing: one frame per animation frame, up to the last.
function set_playing(on) {
    page.playing = on;
    cancelAnimationFrame(page.pending);
    const button = $("play");
    button.textContent = on ? "Pause" : "Play";
    button.setAttribute("aria-pressed", String(on));
    document.documentElement.dataset.state = on ? "playing" : "paused";
    if (!on) {
        update_address();
        return;
    }
    if (page.frame >= last_frame)
        go(first_frame);
    const tick = () => {
        if (!page.playing)
            return;
        go(page.frame + 1);
        if (page.frame >= last_frame)
            set_playing(false);
        else
            page.pending = requestAnimationFrame(tick);
    };
    page.pending = requestAnimationFrame(tick);
}

// A new zoom keeps the part of the picture in view that was in the middle
// of the view before (or the pixel the arrow keys are on).
function set_zoom(z) {
    const zoom = Math.min(largest_zoom, Math.max(1, z));
    if (zoom === page.zoom)
        return;
    const viewport = $("viewport");
    const centre = (scroll, size) => (scroll + size / 2) / page.zoom;
    let x = centre(viewport.scrollLeft, viewport.clientWidth), y = centre(viewport.scrollTop, viewport.clientHeight);
    if (page.key_pixel !== null && page.pointer === null)
        ({ x, y } = { x: page.key_pixel.x + 0.5, y: page.key_pixel.y + 0.5 });
    page.zoom = zoom;
    show();
    viewport.scrollLeft = Math.max(0, x * zoom - viewport.clientWidth / 2);
    viewport.scrollTop = Math.max(0, y * zoom - viewport.clientHeight / 2);
}

// The pixel under the pointer in the shown view, or the one the arrow keys
// moved to while the picture has the focus (shown by a frame).
function update_readout() {
    const study = page.core.study, canvas = $("picture"), cursor = $("cursor"), readout = $("readout");
    const picture = picture_of(page.view) ?? study.pictures.screen;
    let x = -1, y = -1;
    if (page.pointer !== null) {
        const rect = canvas.getBoundingClientRect();
        x = Math.floor(((page.pointer.x - rect.left) * picture.width) / rect.width);
        y = Math.floor(((page.pointer.y - rect.top) * picture.height) / rect.height);
    } else if (page.key_pixel !== null) {
        page.key_pixel.x = Math.min(page.key_pixel.x, picture.width - 1);
        page.key_pixel.y = Math.min(page.key_pixel.y, picture.height - 1);
        ({ x, y } = page.key_pixel);
    }
    cursor.hidden = page.pointer !== null || page.key_pixel === null;
    if (!cursor.hidden) {
        const z = page.zoom;
        Object.assign(cursor.style, { left: `${x * z}px`, top: `${y * z}px`, width: `${z}px`, height: `${z}px` });
        cursor.scrollIntoView?.({ block: "nearest", inline: "nearest" });
    }
    if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) {
        readout.textContent = "Point at the picture to read its pixels.";
        return;
    }
    const bytes = study.bytes_of(picture), at = (y * picture.width + x) * 3;
    const [b, g, r] = bytes.subarray(at, at + 3);
    let text = `x ${x}, y ${y}: R ${hex(r)} G ${hex(g)} B ${hex(b)} (stored B G R: ${hex(b)} ${hex(g)} ${hex(r)})`;
    if (page.view === "changes") {
        const before = study.bytes_of(study.pictures.previous).subarray(at, at + 3);
        const same = before[0] === b && before[1] === g && before[2] === r;
        text += same ? ", unchanged" : `, was R ${hex(before[2])} G ${hex(before[1])} B ${hex(before[0])}`;
    }
    readout.textContent = text;
    readout.dataset.x = x;
    readout.dataset.y = y;
}

// The arrow keys over the focused picture move the readout's pixel.
function on_picture_key(e) {
    const moves = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
    if (!(e.key in moves) || e.ctrlKey || e.metaKey || e.altKey)
        return;
    const picture = picture_of(page.view) ?? page.core.study.pictures.screen;
    const [dx, dy] = moves[e.key], step = e.shiftKey ? 10 : 1;
    if (page.key_pixel === null) {
        page.key_pixel = { x: 0, y: 0 }; // the first press shows the top left pixel
    } else if (page.pointer === null) {
        page.key_pixel.x = Math.min(picture.width - 1, Math.max(0, page.key_pixel.x + dx * step));
        page.key_pixel.y = Math.min(picture.height - 1, Math.max(0, page.key_pixel.y + dy * step));
    }
    page.pointer = null;
    update_readout();
    e.preventDefault();
    e.stopPropagation(); // not a frame key here
}

// The keys work anywhere on the page but in the frame field (where the
// arrows and digits edit the number) and in the lists.
function on_page_key(e) {
    const target = e.target;
    if (target === $("frame-field") || target instanceof HTMLSelectElement || e.ctrlKey || e.metaKey || e.altKey)
        return;
    const step = e.shiftKey ? 10 : 1;
    switch (e.key) {
    case " ":
        set_playing(!page.playing);
        break;
    case "ArrowLeft":
        move(page.frame - step);
        break;
    case "ArrowRight":
        move(page.frame + step);
        break;
    case "Home":
        move(first_frame);
        break;
    case "End":
        move(page.end_picture_frame);
        break;
    case "+":
    case "=":
        set_zoom(page.zoom + 1);
        break;
    case "-":
        set_zoom(page.zoom - 1);
        break;
    default:
        return;
    }
    // Also keeps a focused button from being pressed by Space, and the page
    // from scrolling.
    e.preventDefault();
}

// The artwork files the page takes, by name, as the module names them: the
// PNG pictures (as afterglow-assets unpack writes them) and the raw files.
function artwork_kind(name) {
    const i = page.core.assets.findIndex((a) => a.png === name || a.name === name);
    return i < 0 ? null : { index: i, png: page.core.assets[i].png === name };
}

// The warning afterglow-assets gives for a raw file of another size.
function raw_size_warning(name, have, want) {
    const grouped = (n) => n.toLocaleString("en-US");
    return have < want
        ? `warning: ${name} has ${grouped(have)} bytes, fewer than ${grouped(want)}; the demo reads it so and the rest is black`
        : `warning: ${name} has ${grouped(have)} bytes, more than ${grouped(want)}; the demo reads only the first ` +
          `${grouped(want)} and the rest is ignored`;
}

// Artwork dropped onto the page or chosen: all files good, or nothing
// changes.
async function use_artwork(files) {
    const core = page.core, status = $("artwork-status");
    const results = [];
    const errors = [];
    for (const file of files) {
        const kind = artwork_kind(file.name);
        if (!kind) {
            const names = (key) => core.assets.map((a) => a[key]);
            const listed = (list) => `${list.slice(0, -1).join(", ")} and ${list.at(-1)}`;
            errors.push(`${file.name}: the page takes ${listed(names("png"))}, or ${listed(names("name"))}`);
            continue;
        }
        const bytes = new Uint8Array(await file.arrayBuffer());
        if (kind.png) {
            const decoded = core.decode_png(kind.index, file.name, bytes);
            if (decoded.error)
                errors.push(decoded.error);
            else
                results.push({ index: kind.index, bytes: decoded.bytes, name: file.name, png: true });
        } else {
            results.push({ index: kind.index, bytes, name: file.name, png: false });
        }
    }
    if (errors.length > 0) {
        status.textContent = `${errors.join("\n")}\nNothing was changed.`;
        status.classList.add("failed");
        return;
    }
    const notes = [];
    for (const r of results) {
        const view_bytes = core.asset_view(r.index);
        view_bytes.fill(0);
        view_bytes.set(r.bytes.subarray(0, view_bytes.length));
        if (!r.png && r.bytes.length !== view_bytes.length)
            notes.push(raw_size_warning(r.name, r.bytes.length, view_bytes.length));
    }
    set_playing(false);
    await prepare_snapshots();
    status.classList.remove("failed");
    status.textContent = `Playing ${results.map((r) => r.name).join(", ")}` +
        `${results.length < core.assets.length ? " with the rest of the artwork as it was" : ""}.` +
        (notes.length ? `\n${notes.join("\n")}` : "");
    document.documentElement.dataset.artwork = "own";
    go(page.frame);
}

// The shipped artwork again, in place.
async function use_shipped_artwork() {
    page.shipped.forEach((bytes, i) => page.core.asset_view(i).set(bytes));
    set_playing(false);
    await prepare_snapshots();
    const status = $("artwork-status");
    status.classList.remove("failed");
    status.textContent = "Playing the shipped artwork.";
    delete document.documentElement.dataset.artwork;
    go(page.frame);
}

function connect_controls() {
    const canvas = $("picture");
    for (let z = 1; z <= largest_zoom; z++)
        $("zoom").add(new Option(`${z}×`, String(z)));
    canvas.addEventListener("pointermove", (e) => {
        page.pointer = { x: e.clientX, y: e.clientY };
        page.key_pixel = null;
        update_readout();
    });
    canvas.addEventListener("pointerleave", () => {
        page.pointer = null;
        update_readout();
    });
    $("viewport").addEventListener("keydown", on_picture_key);

    $("first").addEventListener("click", () => move(first_frame));
    $("back10").addEventListener("click", () => move(page.frame - 10));
    $("back1").addEventListener("click", () => move(page.frame - 1));
    $("play").addEventListener("click", () => set_playing(!page.playing));
    $("forward1").addEventListener("click", () => move(page.frame + 1));
    $("forward10").addEventListener("click", () => move(page.frame + 10));
    $("end").addEventListener("click", () => move(page.end_picture_frame));
    $("scrubber").addEventListener("input", () => move(Number($("scrubber").value)));
    $("frame-field").addEventListener("change", on_frame_field);
    $("view").addEventListener("change", () => {
        page.view = $("view").value;
        show();
    });
    $("zoom").addEventListener("change", () => set_zoom(Number($("zoom").value)));
    window.addEventListener("keydown", on_page_key);

    // Artwork dropped anywhere on the page, or chosen.
    const drop_zone = document.body;
    drop_zone.addEventListener("dragover", (e) => {
        e.preventDefault();
        $("drop-zone").classList.add("over");
    });
    drop_zone.addEventListener("dragleave", () => $("drop-zone").classList.remove("over"));
    drop_zone.addEventListener("drop", (e) => {
        e.preventDefault();
        $("drop-zone").classList.remove("over");
        if (e.dataTransfer?.files?.length)
            use_artwork([...e.dataTransfer.files]);
    });
    $("artwork-files").addEventListener("change", (e) => {
        if (e.target.files.length)
            use_artwork([...e.target.files]);
    });
    // The link also works as a reload.
    $("shipped").addEventListener("click", (e) => {
        e.preventDefault();
        use_shipped_artwork();
    });
}

async function start_study() {
    // Opened as a file: failure.js has said already how to serve the page.
    if (location.protocol === "file:")
        return;
    if (typeof WebAssembly !== "object") {
        show_failure("The study page needs WebAssembly, which this browser does not have.");
        return;
    }
    try {
        ({ core: page.core, late: page.late } = await load_page_core(document.baseURI));
    } catch (e) {
        show_failure(`The study page could not start: ${e.message}`);
        return;
    }
    page.shipped = page.core.assets.map((_, i) => page.core.asset_view(i).slice());
    ({ frame: page.frame, view: page.view, zoom: page.zoom } = state_from_address());

    await prepare_snapshots();
    page.stretches = page.core.study.stretches().map((s) => ({ ...s, last: Math.min(s.last, last_frame) }))
        .filter((s) => s.first <= last_frame);
    page.end_picture_frame = page.stretches.find((s) => s.name === "end picture")?.first ?? last_frame;
    add_phase_marks();
    connect_controls();

    // For tests and the jump benchmark: the page's own controls' path.
    globalThis.afterglow_study = { go: (n) => move(n), frame: () => page.frame, use_artwork };

    go(page.frame);
    document.documentElement.dataset.state = "paused";
}

start_study();
