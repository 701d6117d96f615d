// A static web server on a free loopback port for the benchmarks: the
// page's own files from web_dir, the asset files (*.raw) from assets_dir.
// Names with a folder in them are not served.
import fs from "node:fs";
import http from "node:http";
import path from "node:path";

const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm" };

export async function serve_page(web_dir, assets_dir) {
    const server = http.createServer((req, res) => {
        const name = decodeURIComponent(new URL(req.url, "http://x").pathname).slice(1) || "index.html";
        const file = path.join(name.endsWith(".raw") ? assets_dir : web_dir, path.basename(name));
        if (name.includes("/") || !fs.existsSync(file)) {
            res.writeHead(404);
            res.end();
            return;
        }
        const body = fs.readFileSync(file);
        res.writeHead(200, { "Content-Type": types[path.extname(name)] ?? "application/octet-stream",
                             "Content-Length": body.length, "Cache-Control": "no-store" });
        res.end(body);
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    return { url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((r) => server.close(r)) };
}
