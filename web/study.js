// The study page: the demo's frames one at a time, any frame by number, the
// working buffers as views, zoom with a pixel readout, and artwork dropped
// onto the page. Every frame shown is the timeline's own, byte for byte: the
// module keeps snapshots of the whole state and draws forward from the
// nearest one.
import { late_files_text, load_page_core, screen_height, screen_width } from "./afterglow.js";

export const first_frame = 1;
export const last_frame = 2000;
export const largest_zoom = 16;
const views = ["screen", "changes", "fire", "mask", "sprite", "end"];
const view_titles = {
    screen: "the screen picture", changes: "what changed from the previous frame", fire: "the fire's buffer",
    mask: "the logo mask", sprite: "the spark sprite", end: "the end picture",
};
// The artwork files the page takes, by name: the asset's index and whether
// it is a PNG picture (as afterglow-assets unpack writes them) or raw bytes.
const artwork_names = {
    "end.png": { index: 0, png: true }, "logo.png": { index: 1, png: true }, "spark.png": { index: 2, png: true },
    "end.raw": { index: 0, png: false }, "vorpa2.raw": { index: 1, png: false }, "newfire.raw": { index: 2, png: false },
};

const $ = (id) => document.getElementById(id);
const hex = (b) => b.toString(16).padStart(2, "0");
const crc_text = (crc) => crc.toString(16).padStart(8, "0");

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

async function start_study() {
    const root = document.documentElement;
    const status = $("status");
    const fail = (text) => {
        const message = $("message");
        message.textContent = text;
        message.hidden = false;
        status.hidden = true;
        root.dataset.state = "failed";
    };
    if (typeof WebAssembly !== "object") {
        fail("The study page needs WebAssembly, which this browser does not have.");
        return;
    }

    let core, late;
    try {
        ({ core, late } = await load_page_core(document.baseURI));
    } catch (e) {
        fail(`The study page could not start: ${e.message}`);
        return;
    }
    const study = core.study;
    const pictures = study.pictures;
    const shipped = core.assets.map((_, i) => core.asset_view(i).slice());

    const canvas = $("picture");
    const ctx = canvas.getContext("2d", { alpha: false });
    const scrubber = $("scrubber"), field = $("frame-field"), view_select = $("view"), zoom_select = $("zoom");
    const play_button = $("play"), readout = $("readout");

    let { frame, view, zoom } = state_from_address();
    let playing = false, pending = 0;
    let stretches = [];

    for (let z = 1; z <= largest_zoom; z++)
        zoom_select.add(new Option(`${z}×`, String(z)));

    // Snapshots over every frame the page reaches.
    const prepare = async () => {
        status.textContent = "Preparing the snapshots…";
        await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
        study.reset();
        if (!study.prepare(last_frame))
            status.textContent = "Not enough memory for every snapshot: far jumps draw more frames.";
        else
            status.textContent = `Snapshots every ${study.snapshot_interval} frames: ${study.snapshot_count()} of them, ` +
                `${(study.snapshot_bytes() / 1e6).toFixed(1)} MB.`;
        if (late.length > 0)
            status.textContent += ` ${late_files_text(late)}`;
    };
    await prepare();
    stretches = study.stretches().map((s) => ({ ...s, last: Math.min(s.last, last_frame) }))
        .filter((s) => s.first <= last_frame);
    const stretch_of = (n) => stretches.find((s) => n >= s.first && n <= s.last) ?? stretches.at(-1);
    const end_picture_frame = stretches.find((s) => s.name === "end picture")?.first ?? last_frame;

    // The phase marks under the scrubber, each as wide as its stretch.
    const phase_list = $("phases");
    for (const s of stretches) {
        const item = document.createElement("li");
        item.style.flex = `${s.last - s.first + 1} 1 0`;
        const button = document.createElement("button");
        button.type = "button";
        button.textContent = s.name;
        button.title = `${s.name}: frames ${s.first}–${s.last}`;
        button.setAttribute("aria-label", `${s.name}, frames ${s.first} to ${s.last}`);
        button.dataset.first = s.first;
        button.addEventListener("click", () => go(s.first));
        item.append(button);
        phase_list.append(item);
    }

    // The picture of the current view: its bytes in the module, or null for
    // the changes view, which is made as RGBA.
    const picture_of = (v) => (v === "changes" ? null : pictures[v]);

    const show = () => {
        const picture = picture_of(view);
        const w = picture?.width ?? screen_width, h = picture?.height ?? screen_height;
        if (canvas.width !== w || canvas.height !== h) {
            canvas.width = w;
            canvas.height = h;
        }
        canvas.style.width = `${w * zoom}px`;
        canvas.style.height = `${h * zoom}px`;
        const rgba = picture ? study.rgba_of(picture) : study.changes_rgba();
        ctx.putImageData(new ImageData(rgba, w, h), 0, 0);

        const stretch = stretch_of(frame);
        canvas.dataset.frame = frame;
        canvas.dataset.crc = crc_text(core.screen_crc32());
        canvas.dataset.view = view;
        if (picture)
            canvas.dataset.viewCrc = crc_text(study.crc32_of(picture));
        else
            delete canvas.dataset.viewCrc;
        canvas.dataset.zoom = zoom;
        canvas.setAttribute("aria-label", `${view_titles[view]}, frame ${frame} (${stretch.name})`);
        scrubber.value = frame;
        scrubber.setAttribute("aria-valuetext", `frame ${frame}, ${stretch.name}`);
        if (document.activeElement !== field || Number(field.value) !== frame)
            field.value = frame;
        field.removeAttribute("aria-invalid");
        $("phase-name").textContent = stretch.name;
        for (const b of phase_list.querySelectorAll("button"))
            b.setAttribute("aria-current", String(Number(b.dataset.first) === stretch.first));
        view_select.value = view;
        zoom_select.value = String(zoom);
        if (!playing)
            update_address();
        update_readout();
    };
    // The address says what is shown; while playing it is left alone (browsers
    // refuse many changes a second) and set when the playing stops.
    const update_address = () => {
        const params = new URLSearchParams(location.search);
        params.set("frame", frame);
        params.set("view", view);
        params.set("zoom", zoom);
        history.replaceState(null, "", `?${params}`);
    };

    // Any frame: the module's state becomes exactly the timeline's at n.
    const go = (n) => {
        frame = Math.min(last_frame, Math.max(first_frame, Math.round(n)));
        study.seek(frame);
        show();
    };

    // The pixel under the pointer in the shown view, or the one the arrow
    // keys moved to while the picture has the focus (shown by a frame).
    let pointer = null, key_pixel = null;
    const viewport = $("viewport"), cursor = $("cursor");
    const update_readout = () => {
        const picture = picture_of(view) ?? pictures.screen;
        let x = -1, y = -1;
        if (pointer !== null) {
            const rect = canvas.getBoundingClientRect();
            x = Math.floor(((pointer.x - rect.left) * picture.width) / rect.width);
            y = Math.floor(((pointer.y - rect.top) * picture.height) / rect.height);
        } else if (key_pixel !== null) {
            key_pixel.x = Math.min(key_pixel.x, picture.width - 1);
            key_pixel.y = Math.min(key_pixel.y, picture.height - 1);
            ({ x, y } = key_pixel);
        }
        cursor.hidden = pointer !== null || key_pixel === null;
        if (!cursor.hidden) {
            Object.assign(cursor.style, { left: `${x * zoom}px`, top: `${y * zoom}px`, width: `${zoom}px`,
                                          height: `${zoom}px` });
            cursor.scrollIntoView?.({ block: "nearest", inline: "nearest" });
        }
        if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) {
            readout.textContent = "Point at the picture to read its pixels.";
            return;
        }
        const bytes = study.bytes_of(picture), at = (y * picture.width + x) * 3;
        const [b, g, r] = bytes.subarray(at, at + 3);
        let text = `x ${x}, y ${y}: R ${hex(r)} G ${hex(g)} B ${hex(b)} (stored B G R: ${hex(b)} ${hex(g)} ${hex(r)})`;
        if (view === "changes") {
            const before = study.bytes_of(pictures.previous).subarray(at, at + 3);
            const same = before[0] === b && before[1] === g && before[2] === r;
            text += same ? ", unchanged" : `, was R ${hex(before[2])} G ${hex(before[1])} B ${hex(before[0])}`;
        }
        readout.textContent = text;
        readout.dataset.x = x;
        readout.dataset.y = y;
    };
    canvas.addEventListener("pointermove", (e) => {
        pointer = { x: e.clientX, y: e.clientY };
        key_pixel = null;
        update_readout();
    });
    viewport.addEventListener("keydown", (e) => {
        const moves = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
        if (!(e.key in moves) || e.ctrlKey || e.metaKey || e.altKey)
            return;
        const picture = picture_of(view) ?? pictures.screen;
        const [dx, dy] = moves[e.key], step = e.shiftKey ? 10 : 1;
        if (key_pixel === null) {
            key_pixel = { x: 0, y: 0 }; // the first press shows the top left pixel
        } else if (pointer === null) {
            key_pixel.x = Math.min(picture.width - 1, Math.max(0, key_pixel.x + dx * step));
            key_pixel.y = Math.min(picture.height - 1, Math.max(0, key_pixel.y + dy * step));
        }
        pointer = null;
        update_readout();
        e.preventDefault();
        e.stopPropagation(); // not a frame key here
    });
    canvas.addEventListener("pointerleave", () => {
        pointer = null;
        update_readout();
    });

    // Playing: one frame per animation frame, up to the last.
    const set_playing = (on) => {
        playing = on;
        cancelAnimationFrame(pending);
        play_button.textContent = on ? "Pause" : "Play";
        play_button.setAttribute("aria-pressed", String(on));
        root.dataset.state = on ? "playing" : "paused";
        if (!on) {
            update_address();
            return;
        }
        if (frame >= last_frame)
            go(first_frame);
        const tick = () => {
            if (!playing)
                return;
            go(frame + 1);
            if (frame >= last_frame)
                set_playing(false);
            else
                pending = requestAnimationFrame(tick);
        };
        pending = requestAnimationFrame(tick);
    };
    // A control that moves the frame pauses the playing first.
    const move = (n) => {
        set_playing(false);
        go(n);
    };
    const set_zoom = (z) => {
        zoom = Math.min(largest_zoom, Math.max(1, z));
        show();
    };

    $("first").addEventListener("click", () => move(first_frame));
    $("back10").addEventListener("click", () => move(frame - 10));
    $("back1").addEventListener("click", () => move(frame - 1));
    play_button.addEventListener("click", () => set_playing(!playing));
    $("forward1").addEventListener("click", () => move(frame + 1));
    $("forward10").addEventListener("click", () => move(frame + 10));
    $("end").addEventListener("click", () => move(end_picture_frame));
    scrubber.addEventListener("input", () => move(Number(scrubber.value)));
    field.addEventListener("change", () => {
        const text = field.value.trim();
        const n = /^[0-9]+$/.test(text) ? Number(text) : NaN;
        if (n >= first_frame && n <= last_frame) {
            move(n);
        } else {
            field.setAttribute("aria-invalid", "true");
            status.textContent = `Give a frame from ${first_frame} to ${last_frame}.`;
        }
    });
    view_select.addEventListener("change", () => {
        view = view_select.value;
        show();
    });
    zoom_select.addEventListener("change", () => set_zoom(Number(zoom_select.value)));

    // The keys work anywhere on the page but in the frame field (where the
    // arrows and digits edit the number) and in the lists.
    window.addEventListener("keydown", (e) => {
        const target = e.target;
        if (target === field || target instanceof HTMLSelectElement || e.ctrlKey || e.metaKey || e.altKey)
            return;
        const step = e.shiftKey ? 10 : 1;
        switch (e.key) {
        case " ":
            set_playing(!playing);
            break;
        case "ArrowLeft":
            move(frame - step);
            break;
        case "ArrowRight":
            move(frame + step);
            break;
        case "Home":
            move(first_frame);
            break;
        case "End":
            move(end_picture_frame);
            break;
        case "+":
        case "=":
            set_zoom(zoom + 1);
            break;
        case "-":
            set_zoom(zoom - 1);
            break;
        default:
            return;
        }
        // Also keeps a focused button from being pressed by Space, and the
        // page from scrolling.
        e.preventDefault();
    });

    // Artwork dropped onto the page or chosen: all files good, or nothing
    // changes.
    const artwork_status = $("artwork-status");
    const use_artwork = async (files) => {
        const results = [];
        const errors = [];
        for (const file of files) {
            const kind = artwork_names[file.name];
            if (!kind) {
                errors.push(`${file.name}: the page takes end.png, logo.png and spark.png, or end.raw, ` +
                            "vorpa2.raw and newfire.raw");
                continue;
            }
            const bytes = new Uint8Array(await file.arrayBuffer());
            if (kind.png) {
                const decoded = core.decode_png(kind.index, file.name, bytes);
                if (decoded.error)
                    errors.push(decoded.error);
                else
                    results.push({ index: kind.index, bytes: decoded.bytes, name: file.name });
            } else {
                results.push({ index: kind.index, bytes, name: file.name });
            }
        }
        if (errors.length > 0) {
            artwork_status.textContent = `${errors.join("\n")}\nNothing was changed.`;
            artwork_status.classList.add("failed");
            return;
        }
        const notes = [];
        for (const r of results) {
            const view_bytes = core.asset_view(r.index);
            view_bytes.fill(0);
            view_bytes.set(r.bytes.subarray(0, view_bytes.length));
            if (!artwork_names[r.name].png && r.bytes.length !== view_bytes.length)
                notes.push(raw_size_warning(r.name, r.bytes.length, view_bytes.length));
        }
        set_playing(false);
        await prepare();
        artwork_status.classList.remove("failed");
        artwork_status.textContent = `Playing ${results.map((r) => r.name).join(", ")}` +
            `${results.length < 3 ? " with the rest of the artwork as it was" : ""}.` +
            (notes.length ? `\n${notes.join("\n")}` : "");
        root.dataset.artwork = "own";
        go(frame);
    };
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
    // The shipped artwork again, in place (the link also works as a reload).
    $("shipped").addEventListener("click", async (e) => {
        e.preventDefault();
        shipped.forEach((bytes, i) => core.asset_view(i).set(bytes));
        set_playing(false);
        await prepare();
        artwork_status.classList.remove("failed");
        artwork_status.textContent = "Playing the shipped artwork.";
        delete root.dataset.artwork;
        go(frame);
    });

    // For tests and the jump benchmark: the page's own controls' path.
    globalThis.afterglow_study = { go: (n) => move(n), frame: () => frame, use_artwork };

    go(frame);
    root.dataset.state = "paused";
}

// The warning afterglow-assets gives for a raw file of another size.
function raw_size_warning(name, have, want) {
    const grouped = (n) => n.toLocaleString("en-US");
    return have < want
        ? `warning: ${name} has ${grouped(have)} bytes, fewer than ${grouped(want)}; the demo reads it so and the rest is black`
        : `warning: ${name} has ${grouped(have)} bytes, more than ${grouped(want)}; the demo reads only the first ` +
          `${grouped(want)} and the rest is ignored`;
}

start_study();
