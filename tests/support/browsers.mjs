// One way to drive either browser engine from the tests: Debian's Chromium
// through playwright-core, Debian's Firefox ESR through puppeteer-core over
// WebDriver BiDi. Each is the installed browser; nothing is downloaded.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

export const engines = {
    chromium: process.env.AFTERGLOW_CHROMIUM || "/usr/bin/chromium",
    firefox: process.env.AFTERGLOW_FIREFOX || "/usr/bin/firefox-esr",
};
const wait_ms = 120_000; // "did not hang" limit of every wait

// The npm package that drives a browser (playwright-core, puppeteer-core),
// installed in the source folder by scripts/install-deps test. Where it is
// missing (a tree configured with the presets alone), says how to install it
// and exits 77, as for a browser that is not installed.
export async function browser_driver(name) {
    try {
        return await import(name);
    } catch (e) {
        if (e.code !== "ERR_MODULE_NOT_FOUND")
            throw e;
        const source = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
        console.log(`${name} is not installed: the browser tests are skipped; install it with ` +
                    `"scripts/install-deps test" (or "npm ci" in ${source})`);
        process.exit(77);
    }
}

// The browser's path, or null where it is not installed.
export function installed(engine) {
    return fs.existsSync(engines[engine]) ? engines[engine] : null;
}

// Starts the engine with a fresh profile. Returns {open_page, close}:
// open_page({width, height}) gives a page with the same few calls in both
// engines.
export async function launch(engine) {
    const scratch = fs.mkdtempSync(path.join(os.tmpdir(), `afterglow-${engine}-`));
    if (engine === "chromium") {
        const { chromium } = await browser_driver("playwright-core");
        const browser = await chromium.launch({
            executablePath: engines.chromium,
            headless: true,
            args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                   "--disable-component-update", "--disable-sync"],
            timeout: wait_ms,
        });
        return {
            open_page: async (viewport) => {
                const context = await browser.newContext({ viewport, deviceScaleFactor: 1 });
                const page = await context.newPage();
                page.setDefaultTimeout(wait_ms);
                return wrap(page, {
                    press: (key) => page.keyboard.press(key),
                    screenshot: async (selector) =>
                        Buffer.from(selector ? await page.locator(selector).screenshot() : await page.screenshot()),
                    close: () => context.close(),
                });
            },
            close: async () => {
                await browser.close();
                fs.rmSync(scratch, { recursive: true, force: true });
            },
        };
    }
    // Firefox refuses a profile in a home it does not own and writes into
    // HOME, so both are fresh folders of its own.
    const puppeteer = (await browser_driver("puppeteer-core")).default;
    const home = path.join(scratch, "home"), profile = path.join(scratch, "profile");
    fs.mkdirSync(home);
    fs.mkdirSync(profile);
    const browser = await puppeteer.launch({
        browser: "firefox",
        protocol: "webDriverBiDi",
        executablePath: engines.firefox,
        headless: true,
        userDataDir: profile,
        env: { ...process.env, HOME: home, MOZ_CRASHREPORTER_DISABLE: "1" },
        timeout: wait_ms,
    });
    return {
        open_page: async (viewport) => {
            const page = await browser.newPage();
            page.setDefaultTimeout(wait_ms);
            await page.setViewport(viewport);
            return wrap(page, {
                // "Shift+ArrowRight" as Playwright writes it.
                press: async (key) => {
                    const keys = key.length > 1 ? key.split("+") : [key];
                    const main = keys.pop();
                    for (const k of keys)
                        await page.keyboard.down(k);
                    await page.keyboard.press(main === "Space" ? " " : main);
                    for (const k of keys.reverse())
                        await page.keyboard.up(k);
                },
                screenshot: async (selector) =>
                    Buffer.from(selector ? await (await page.$(selector)).screenshot() : await page.screenshot()),
                close: () => page.close(),
            });
        },
        close: async () => {
            await browser.close();
            fs.rmSync(scratch, { recursive: true, force: true });
        },
    };
}

// The calls the tests use, the same in both engines: goto, evaluate (one
// argument), wait_for (a function of one argument polled until true),
// press, mouse_move, screenshot (of the page or one element, PNG bytes),
// errors (uncaught in the page), close.
function wrap(page, own) {
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message ?? String(e)));
    const evaluate = (fn, arg) => page.evaluate(fn, arg);
    return {
        errors,
        goto: (url) => page.goto(url),
        reload: () => page.reload(),
        evaluate,
        wait_for: async (fn, arg, what = "the page") => {
            const until = Date.now() + wait_ms;
            for (;;) {
                if (await evaluate(fn, arg))
                    return;
                if (Date.now() > until)
                    throw new Error(`waited ${wait_ms / 1000} s for ${what}`);
                await new Promise((resolve) => setTimeout(resolve, 50));
            }
        },
        mouse_move: (x, y) => page.mouse.move(x, y),
        ...own,
    };
}
