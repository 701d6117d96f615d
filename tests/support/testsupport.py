"""What the process tests share: the picture and asset geometry, a clean
environment for child processes, bounded polling, the SDL fault library's
log, fixture assets, a small PNG codec (zlib only, so that the tests do not
trust the tools' own PNG library to check itself), and a private Xvfb with
screenshots."""

import contextlib
import glob
import os
import pwd
import random
import re
import shutil
import stat
import struct
import subprocess
import tempfile
import time
import zlib

WIDTH, HEIGHT = 320, 240
ROW = WIDTH * 3
FRAME_BYTES = ROW * HEIGHT
SPARK_FILE = 1200


_asset_sizes = None


def asset_sizes():
    """The asset files' names and sizes as the demo reads them, in its
    order, from `afterglow-assets list` (the program named by
    AFTERGLOW_ASSETS_BIN, which ctest gives every process test), as
    scripts/sanitize takes them; asked once, on first use. Also the module's
    ASSET_SIZES."""
    global _asset_sizes
    if _asset_sizes is None:
        tool = os.environ.get("AFTERGLOW_ASSETS_BIN")
        if not tool:
            raise RuntimeError("AFTERGLOW_ASSETS_BIN does not name afterglow-assets: the asset files are unknown")
        listing = subprocess.run([tool, "list"], stdout=subprocess.PIPE, check=True, timeout=60, text=True).stdout
        _asset_sizes = {line.split()[0]: int(line.split()[1]) for line in listing.splitlines()}
    return _asset_sizes


def __getattr__(name):
    if name == "ASSET_SIZES":
        return asset_sizes()
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def child_env(keep_sdl=(), display_server=False, **extra):
    """The one way the tests make a child's environment: this environment
    without a display, a preloaded library or SDL settings (but those named
    in keep_sdl), plus extra. display_server: the child talks to a real X or
    Wayland server, whose libraries (X11, D-Bus, Mesa, libwayland) leave
    allocations behind at exit that are not the program's, so a sanitized
    build checks no leaks there (the in-process tests under the dummy
    driver still do)."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "LD_PRELOAD")
           and (not k.startswith("SDL_") or k in keep_sdl)}
    # A sanitized build must accept the preloaded library before its runtime.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
    if display_server:
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    env.update(extra)
    return env


# Permissions do not bind root: a test of them runs its child as this user
# when the suite runs as root.
UNPRIVILEGED_USER = "nobody"


def unprivileged():
    """Popen arguments that run a child as a user whom permissions bind:
    none when the tests do not run as root."""
    if os.geteuid() != 0:
        return {}
    entry = pwd.getpwnam(UNPRIVILEGED_USER)
    return dict(user=entry.pw_uid, group=entry.pw_gid, extra_groups=[])


@contextlib.contextmanager
def running(command, **popen_args):
    """The one way the tests run a child that must not outlive them:
    command started by Popen with popen_args, and the process yielded. On
    leaving, however left, it is killed if still running (the process
    alone, not children of its own), reaped, and its pipes are closed. A
    test without a with block enters it through its addCleanup or an
    ExitStack (enterContext, enter_context)."""
    process = subprocess.Popen(command, **popen_args)
    try:
        yield process
    finally:
        if process.poll() is None:
            process.kill()
        process.wait()
        for pipe in (process.stdin, process.stdout, process.stderr):
            if pipe:
                pipe.close()


def start_demo(command, env, cleanup, assets=None, folder=None, preexec_fn=None, user=None, split=False):
    """The one way the tests start the demo with its output captured:
    command (its arguments) in a session of its own, with standard input
    closed and standard output and error going to one temporary file (a pipe
    nobody reads could fill and stall it), started in folder as it is, or
    when folder is None in a new folder holding assets (name -> bytes; random
    ones from the environment's display when None). cleanup(fn, *args)
    registers what undoes it (a TestCase's addCleanup, an ExitStack's
    callback): the demo killed if still running, the file closed, a new
    folder removed. Returns (the process, a function that reads its output so
    far as bytes, the folder, the assets). user: Popen's arguments that run
    it as another user (unprivileged()), who is given the new folder.
    split: standard error goes to a file of its own, and the function reads
    (standard output, standard error)."""
    if folder is None:
        folder = tempfile.mkdtemp()
        cleanup(shutil.rmtree, folder)
        if user:
            os.chown(folder, user["user"], user["group"])
        if assets is None:
            assets = random_assets(env.get("DISPLAY", "") + env.get("WAYLAND_DISPLAY", "") +
                                   env.get("AFTERGLOW_PRESENT", ""))
        for name, data in assets.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
    output = tempfile.TemporaryFile()
    cleanup(output.close)
    errors = output
    if split:
        errors = tempfile.TemporaryFile()
        cleanup(errors.close)
    stack = contextlib.ExitStack()
    demo = stack.enter_context(running(command, cwd=folder, env=env, stdin=subprocess.DEVNULL, stdout=output,
                                       stderr=errors, start_new_session=True, preexec_fn=preexec_fn,
                                       **(user or {})))
    cleanup(stack.close)

    def read(f):
        f.seek(0)
        return f.read()

    def demo_output():
        return (read(output), read(errors)) if split else read(output)

    return demo, demo_output, folder, assets


def wait_until(condition, what, timeout=60):
    """Polls condition until it holds; fails after timeout seconds."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.01)


def read_log(path):
    """The lines of the fault library's log, none when it was not written."""
    try:
        with open(path, "rb") as f:
            return f.read().decode().splitlines()
    except FileNotFoundError:
        return []


def quit_records(lines):
    """The counts of each SDL_Quit line: [{name: (calls, failures)}]."""
    records = []
    for line in lines:
        words = line.split()
        if words and words[0] == "SDL_Quit":
            counts = {}
            for w in words[1:]:
                name, value = w.split("=")
                calls, failures = value.split("/")
                counts[name] = (int(calls), int(failures))
            records.append(counts)
    return records


def random_assets(seed):
    """The three asset files' bytes, random, as a dict by file name."""
    rng = random.Random(seed)
    return {name: rng.randbytes(size) for name, size in asset_sizes().items()}


def write_assets(folder, seed=1234):
    """Writes random asset files, with many 255s in the mask, into folder."""
    rnd = random.Random(seed)
    os.makedirs(folder, exist_ok=True)
    files = {
        "end.raw": rnd.randbytes(FRAME_BYTES),
        "vorpa2.raw": bytes(255 if rnd.random() < 0.3 else rnd.randrange(255) for _ in range(FRAME_BYTES)),
        "newfire.raw": rnd.randbytes(SPARK_FILE),
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    return files


def folder_state(folder):
    """Everything a run could change in a folder: its own modification time
    (which any file made and removed again would bump) and, per entry, its
    type, permissions, size, modification time and link target."""
    state = {".": os.lstat(folder).st_mtime_ns}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        st = os.lstat(path)
        entry = (stat.S_IFMT(st.st_mode), stat.S_IMODE(st.st_mode), st.st_size, st.st_mtime_ns)
        if stat.S_ISLNK(st.st_mode):
            entry += (os.readlink(path),)
        state[name] = entry
    return state


def bgr(rgb):
    """RGB bytes reordered as blue, green, red (and back)."""
    out = bytearray(len(rgb))
    out[0::3], out[1::3], out[2::3] = rgb[2::3], rgb[1::3], rgb[0::3]
    return bytes(out)


def png_bytes(w, h, pixels, alpha=False, gray=False):
    """An 8-bit RGB (RGBA, grey) PNG of w x h from a flat list of bytes."""
    channels = 1 if gray else 4 if alpha else 3
    assert len(pixels) == w * h * channels
    rows = b"".join(b"\0" + bytes(pixels[y * w * channels:(y + 1) * w * channels]) for y in range(h))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", w, h, 8, 0 if gray else 6 if alpha else 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows))
            + chunk(b"IEND", b""))


ADAM7 = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))
PNG_CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png_unfiltered(line, previous, kind, step):
    """A row of bytes as filter type kind (0 none, 1 sub, 2 up, 3 average,
    4 Paeth) writes it, against the row above and step bytes per pixel."""
    if kind == 0:
        return bytes(line)
    out = bytearray(len(line))
    for i, v in enumerate(line):
        a = line[i - step] if i >= step else 0
        b = previous[i]
        c = previous[i - step] if i >= step else 0
        if kind == 1:
            p = a
        elif kind == 2:
            p = b
        elif kind == 3:
            p = (a + b) >> 1
        else:
            q = a + b - c
            pa, pb, pc = abs(q - a), abs(q - b), abs(q - c)
            p = a if pa <= pb and pa <= pc else b if pb <= pc else c
        out[i] = (v - p) & 255
    return bytes(out)


def png_any(w, h, colour_type, depth, pixels, palette=None, trns=None, interlace=False, extra=(), filters=False,
            idat_bytes=None, level=-1):
    """A PNG of any colour type (0 grey, 2 RGB, 3 palette, 4 grey and alpha,
    6 RGBA) and bit depth, plain or Adam7-interlaced. pixels holds one tuple
    of samples per pixel (a palette index for type 3), rows top to bottom;
    palette the (r, g, b) entries; trns the tRNS chunk's bytes; extra more
    (type, data) chunks, written before the image data. filters: the rows
    take the five filter types in turn (else none); idat_bytes: the image
    data split into chunks of that many bytes (else one); level: zlib's
    compression level (0 writes stored blocks)."""

    def packed(samples):
        if depth == 16:
            return b"".join(struct.pack(">H", s) for s in samples)
        if depth == 8:
            return bytes(samples)
        per, out = 8 // depth, bytearray()
        for i in range(0, len(samples), per):
            byte = 0
            for j, s in enumerate(samples[i:i + per]):
                byte |= s << (8 - depth * (j + 1))
            out.append(byte)
        return bytes(out)

    step = max(1, PNG_CHANNELS[colour_type] * depth // 8)
    raw, row_number = bytearray(), 0
    for x0, y0, dx, dy in ADAM7 if interlace else ((0, 0, 1, 1),):
        xs = range(x0, w, dx)
        if not xs:
            continue
        previous = None
        for y in range(y0, h, dy):
            line = packed([s for x in xs for s in pixels[y * w + x]])
            kind = row_number % 5 if filters else 0
            raw += bytes([kind]) + png_unfiltered(line, previous or bytes(len(line)), kind, step)
            previous, row_number = line, row_number + 1
    out = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, colour_type, 0, 0,
                                                                 1 if interlace else 0))
    if palette is not None:
        out += png_chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    if trns is not None:
        out += png_chunk(b"tRNS", trns)
    for kind, data in extra:
        out += png_chunk(kind, data)
    data = zlib.compress(bytes(raw), level)
    step = idat_bytes or max(1, len(data))
    for at in range(0, len(data), step):
        out += png_chunk(b"IDAT", data[at:at + step])
    return out + png_chunk(b"IEND", b"")


def write_png(path, w, h, pixels, alpha=False, gray=False):
    with open(path, "wb") as f:
        f.write(png_bytes(w, h, pixels, alpha, gray))


def read_png(path):
    """(width, height, RGB bytes) of an 8-bit, non-interlaced RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat, w = 8, b"", 0
    while pos < len(data):
        (n,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and ctype in (2, 6) and interlace == 0, (depth, ctype, interlace)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    bpp = 3 if ctype == 2 else 4
    raw, stride, out, prev = zlib.decompress(idat), w * bpp, bytearray(), bytearray(w * bpp)
    for y in range(h):
        filt, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], (prev[i - bpp] if i >= bpp else 0)
            if filt == 1:
                line[i] = (line[i] + a) & 255
            elif filt == 2:
                line[i] = (line[i] + b) & 255
            elif filt == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif filt == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
        for x in range(w):
            out += line[x * bpp:x * bpp + 3]
    return w, h, bytes(out)


def start_xvfb(width, height):
    """An Xvfb on a free display number; returns (process, display name)."""
    r, w = os.pipe()
    log = tempfile.TemporaryFile()
    p = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", f"{width}x{height}x24",
                          "-nolisten", "tcp", "-noreset"],
                         pass_fds=(w,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=log, start_new_session=True)
    os.close(w)
    number = b""
    with os.fdopen(r, "rb") as f:
        while not number.endswith(b"\n"):
            c = f.read(1)
            if not c:
                p.wait()
                log.seek(0)
                raise AssertionError("Xvfb did not start: " + log.read().decode(errors="replace"))
            number += c
    log.close()
    return p, ":" + number.decode().strip()


def screenshot(display):
    """The root window as (width, height, bytes blue, green, red per pixel)."""
    data = subprocess.run(["xwd", "-root", "-silent", "-display", display],
                          stdout=subprocess.PIPE, check=True, timeout=60).stdout
    (header_size, _version, pixmap_format, _depth, width, height, _xoffset, byte_order,
     _unit, _bit_order, _pad, bits_per_pixel, bytes_per_line, _class, red_mask, green_mask,
     blue_mask, _bits_per_rgb, _entries, ncolors) = struct.unpack(">20I", data[:80])
    if pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise AssertionError(f"unexpected xwd image: format {pixmap_format}, {bits_per_pixel} bpp")
    step = bits_per_pixel // 8
    image = data[header_size + 12 * ncolors:]

    def byte_of(mask):
        shift = (mask & -mask).bit_length() - 1
        if mask >> shift != 0xff or shift % 8:
            raise AssertionError(f"unexpected colour mask {mask:#x}")
        return shift // 8 if byte_order == 0 else step - 1 - shift // 8

    channels = [byte_of(blue_mask), byte_of(green_mask), byte_of(red_mask)]
    out = bytearray(width * height * 3)
    for y in range(height):
        row = image[y * bytes_per_line:y * bytes_per_line + width * step]
        for k, c in enumerate(channels):
            out[y * width * 3 + k:(y + 1) * width * 3:3] = row[c::step][:width]
    return width, height, bytes(out)


def enlarged(picture, factor):
    """A picture of blue, green, red bytes with each pixel a factor x factor block."""
    rows = []
    for y in range(HEIGHT):
        row = picture[y * ROW:(y + 1) * ROW]
        line = b"".join(row[x * 3:x * 3 + 3] * factor for x in range(WIDTH))
        rows.append(line * factor)
    return b"".join(rows)


def enlarged_rgb(picture, factor):
    """The picture (blue, green, red) as RGB bytes, every pixel a factor x
    factor block: what the screen shows at a whole factor."""
    rgb = bytearray(len(picture))
    rgb[0::3], rgb[1::3], rgb[2::3] = picture[2::3], picture[1::3], picture[0::3]
    rows = []
    for y in range(HEIGHT):
        line = rgb[y * ROW:(y + 1) * ROW]
        wide = bytearray(len(line) * factor)
        for k in range(factor):
            for c in range(3):
                wide[3 * k + c::3 * factor] = line[c::3]
        rows.append(bytes(wide) * factor)
    return b"".join(rows)


def framed(picture, width, height):
    """What an output of width x height shows of the picture at a whole
    factor: the largest centred 4:3 area, black around it (RGB bytes)."""
    area_w, area_h = (height * 4 // 3, height) if width * 3 >= height * 4 else (width, width * 3 // 4)
    factor = area_w // WIDTH
    assert area_w == factor * WIDTH and area_h == factor * HEIGHT, "not a whole factor"
    x, y = (width - area_w) // 2, (height - area_h) // 2
    body = enlarged_rgb(picture, factor)
    row = area_w * 3
    left, right = b"\0" * (x * 3), b"\0" * ((width - x - area_w) * 3)
    rows = [b"\0" * (width * 3)] * y + [left + body[r * row:(r + 1) * row] + right for r in range(area_h)]
    return b"".join(rows) + b"\0" * ((height - y - area_h) * width * 3)


def first_difference(got, want, width):
    """Where two RGB screens differ first, and in how many bytes."""
    count = sum(1 for a, b in zip(got, want) if a != b)
    i = next(i for i, (a, b) in enumerate(zip(got, want)) if a != b)
    x, y = (i // 3) % width, (i // 3) // width
    return (f"{count} bytes differ, the first at x {x}, y {y}: got r,g,b "
            f"{tuple(got[i - i % 3:i - i % 3 + 3])}, want {tuple(want[i - i % 3:i - i % 3 + 3])}")


def play_until_end_picture(command, cwd, end_picture, timeout=400):
    """Plays the demo (command: its arguments) from cwd on a private
    640 x 480 Xvfb until the screen shows end_picture at twice its size,
    reads its window's class and icon with xprop, then ends it with Escape.
    The demo plays unpaced ("--fps max" is added to the command).
    Returns (the class's two strings, the icon as (width, height, RGB
    bytes), the demo's status). Fails with the demo's output when the
    picture never shows."""
    factor, screen = 2, (2 * WIDTH, 2 * HEIGHT)
    with contextlib.ExitStack() as cleanups:
        xvfb, display = start_xvfb(*screen)
        cleanups.callback(lambda: (xvfb.terminate(), xvfb.wait()))
        env = child_env(display_server=True, DISPLAY=display, SDL_RENDER_VSYNC="0")
        demo, output, _, _ = start_demo(list(command) + ["--fps", "max"], env, cleanups.callback, folder=cwd)
        x = dict(os.environ, DISPLAY=display)
        want = enlarged(end_picture, factor)
        deadline = time.monotonic() + timeout
        while True:
            if demo.poll() is not None:
                raise AssertionError(f"the demo ended early, status {demo.returncode}: {output().decode()}")
            if screenshot(display)[2] == want:
                break
            if time.monotonic() > deadline:
                raise AssertionError("the end picture never showed: " + output().decode(errors="replace"))
            time.sleep(0.5)
        window = subprocess.run(["xdotool", "search", "--name", "^afterglow$"], env=x, check=True,
                                capture_output=True, text=True, timeout=60).stdout.split()[0]
        prop = subprocess.run(["xprop", "-id", window, "WM_CLASS"], env=x, check=True, capture_output=True,
                              text=True, timeout=60).stdout
        wm_class = tuple(prop.split("=", 1)[1].strip().strip('"').split('", "'))
        # _NET_WM_ICON: width, height, then one ARGB value per pixel.
        prop = subprocess.run(["xprop", "-id", window, "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"], env=x,
                              check=True, capture_output=True, text=True, timeout=60).stdout
        values = [int(v) for v in re.findall(r"\d+", prop.split("=", 1)[1])] if "=" in prop else [0, 0]
        icon = (values[0], values[1], b"".join(bytes(((v >> 16) & 255, (v >> 8) & 255, v & 255))
                                             for v in values[2:2 + values[0] * values[1]]))
        subprocess.run(["xdotool", "key", "Escape"], env=x, check=True, timeout=60)
        demo.wait(timeout=60)
        return wm_class, icon, demo.returncode


class Compositor:
    """A headless sway of its own on an output of the given size (as the
    user nobody when run as root, since sway refuses root, with a private
    XDG_RUNTIME_DIR), and the environment its clients need. cleanups: an
    ExitStack that ends it. outputs: several outputs instead, each (size,
    (x, y)) in sway's layout, named HEADLESS-1, HEADLESS-2... in order.
    xwayland: also an X server for X clients (Xwayland, started by sway as
    its user, who alone may connect to it), its name in x_display.
    borders: False draws no borders around tiled windows. host: another
    Compositor this one runs in as a client: each of outputs (of which only
    the number counts) is a window of the host, which sizes it, named WL-1,
    WL-2... in order; the host closing that window unplugs the output."""

    def __init__(self, cleanups, size=(1280, 960), outputs=None, xwayland=False, borders=True, host=None):
        self.runtime = tempfile.mkdtemp(prefix="afterglow-wayland-")
        cleanups.callback(shutil.rmtree, self.runtime, ignore_errors=True)
        user = unprivileged()
        if user:
            os.chown(self.runtime, user["user"], user["group"])
        os.chmod(self.runtime, 0o700)
        config = os.path.join(self.runtime, "config")
        outputs = outputs or [(size, (0, 0))]
        self.outputs = [f"{'WL' if host else 'HEADLESS'}-{i + 1}" for i in range(len(outputs))]
        with open(config, "w") as f:
            if not host:
                for name, ((w, h), (x, y)) in zip(self.outputs, outputs):
                    f.write(f"output {name} resolution {w}x{h} position {x} {y}\n")
            if not borders:
                f.write("default_border none\n")
            if xwayland:
                # sway's clients learn the X display's name from DISPLAY.
                f.write("xwayland enable\n"
                        "exec sh -c 'echo \"$DISPLAY\" > \"$XDG_RUNTIME_DIR/x-display.new\"; "
                        "mv \"$XDG_RUNTIME_DIR/x-display.new\" \"$XDG_RUNTIME_DIR/x-display\"'\n")
        if user:
            os.chown(config, user["user"], user["group"])
        self.log = tempfile.TemporaryFile()
        cleanups.callback(self.log.close)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.runtime,
               "XDG_RUNTIME_DIR": self.runtime, "WLR_BACKENDS": "headless",
               "WLR_HEADLESS_OUTPUTS": str(len(outputs)),
               "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}
        if host:
            env.update(WLR_BACKENDS="wayland", WLR_WL_OUTPUTS=str(len(outputs)),
                       WAYLAND_DISPLAY=os.path.join(host.runtime, host.display))
        # Ended first (killed, stopped or not), then what it leaves removed.
        cleanups.callback(self.remove_x_files)
        self.process = cleanups.enter_context(running(["sway", "-c", config], env=env, stdin=subprocess.DEVNULL,
                                                      stdout=self.log, stderr=self.log, start_new_session=True,
                                                      **user))
        self.display = None

        def socket_ready():
            if self.process.poll() is not None:
                raise AssertionError(f"sway ended with status {self.process.returncode}: {self.output()}")
            for name in os.listdir(self.runtime):
                if re.fullmatch(r"wayland-\d+", name) and \
                        stat.S_ISSOCK(os.lstat(os.path.join(self.runtime, name)).st_mode):
                    self.display = name
                    return True
            return False

        wait_until(socket_ready, "sway's socket")
        self.x_display = None
        if xwayland:
            named = os.path.join(self.runtime, "x-display")

            def x_display_named():
                if self.process.poll() is not None:
                    raise AssertionError(f"sway ended with status {self.process.returncode}: {self.output()}")
                if os.path.exists(named):
                    with open(named) as f:
                        self.x_display = f.read().strip()
                return bool(self.x_display)

            wait_until(x_display_named, "the name of sway's X display")

    def output(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def remove_x_files(self):
        # sway makes the X display's lock file and socket itself (wlroots
        # does, for a lazily started Xwayland) and a killed sway leaves them.
        # The lock holds its process id, padded with spaces, then a NUL.
        for lock in glob.glob("/tmp/.X*-lock"):
            number = re.fullmatch(r"/tmp/\.X(\d+)-lock", lock)
            try:
                with open(lock) as f:
                    if number and f.read().strip(" \n\0") == str(self.process.pid):
                        for path in (lock, f"/tmp/.X11-unix/X{number.group(1)}"):
                            with contextlib.suppress(FileNotFoundError, PermissionError):
                                os.unlink(path)
            except (FileNotFoundError, PermissionError):
                pass

    def client_env(self, **extra):
        return child_env(XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=self.display, **extra)

    def x_client_env(self, **extra):
        """The environment of an X client of its Xwayland."""
        return child_env(XDG_RUNTIME_DIR=self.runtime, DISPLAY=self.x_display, **extra)

    def swaymsg(self, *words):
        """Runs a sway command (swaymsg's words) in this compositor; returns
        its reply (JSON text), failing where sway refuses it."""
        sockets = glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock"))
        assert len(sockets) == 1, sockets
        return subprocess.run(["swaymsg", "-s", sockets[0], *words], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              check=True, timeout=60, text=True).stdout

    def screenshot(self, output=None):
        """The whole output (the only one, or the one named) as (width,
        height, RGB bytes)."""
        data = subprocess.run(["grim", "-t", "ppm"] + (["-o", output] if output else []) + ["-"],
                              env=self.client_env(), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, check=True, timeout=60).stdout
        magic, width, height, depth, pixels = data.split(maxsplit=4)
        assert magic == b"P6" and depth == b"255", data[:20]
        return int(width), int(height), pixels[:int(width) * int(height) * 3]
