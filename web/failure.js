// How both pages say that they cannot go on: one line in #message, the
// page's main element hidden, data-state="failed" on the document. A classic
// script, loaded before the page's module, so that it also speaks when the
// module cannot be loaded and when the page was opened as a file (where the
// browser refuses modules). The page's script calls show_failure too.
"use strict";

// Per page (data-page on the document): the element a failure hides, how it
// names itself, and where it is served.
const failure_pages = {
    demo: { hide: "picture", title: "afterglow", address: "http://localhost:8000/" },
    study: { hide: "status", title: "The study page", address: "http://localhost:8000/study.html" },
};

function failure_page() {
    return failure_pages[document.documentElement.dataset.page] ?? failure_pages.demo;
}

// Shows text as the reason the page stopped; the first reason stays.
function show_failure(text) {
    const root = document.documentElement;
    if (root.dataset.state === "failed")
        return;
    const message = document.getElementById("message");
    message.textContent = text;
    message.hidden = false;
    const hidden = document.getElementById(failure_page().hide);
    if (hidden)
        hidden.hidden = true;
    root.dataset.state = "failed";
}

// A script of the page could not be loaded (missing on the server, the
// connection lost): said rather than a black page or dead controls.
function script_failed(name) {
    show_failure(`${failure_page().title} could not start: ${name} could not be loaded; ` +
                 "reload the page, or check that the server has all of its files.");
}

// Opened as a file, the browser refuses to load the page's module: say how
// to serve it instead.
if (location.protocol === "file:")
    show_failure(`${failure_page().title} must be served by a web server, not opened as a file. In the source ` +
                 "folder run \u201cmake serve\u201d (or \u201cpython3 -m http.server -d build/web\u201d) and open " +
                 `${failure_page().address}.`);
