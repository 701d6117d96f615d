// afterglow-assets: turns the PNG sources of the demo's artwork into the three
// raw asset files it reads ("pack"), and raw asset files back into PNGs
// ("unpack"). PNG decoding and encoding are in png_io; files are replaced
// whole through file_io's staged files.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <getopt.h>
#include <signal.h>
#include <unistd.h>

#include "timeline/assets.h"
#include "platform/posix/std_streams.h"
#include "effects/fire.h"
#include "file_io.h"
#include "png_io.h"
#include "screen/screen.h"
#include "report.h"

namespace {

// Raw bytes as pack makes them and as unpack reads them; unpack reads one
// byte more than the demo does, to tell a longer file.
unsigned char end_raw[picture_bytes];
unsigned char mask_raw[picture_bytes];
unsigned char spark_raw[spark_sprite_bytes];
unsigned char raw_in[picture_bytes + 1];

// One asset: its PNG source, its raw file, the picture's size in pixels, the
// number of bytes the demo reads from the raw file, and pack's buffer for it.
struct asset_kind {
    const char* png;
    const char* raw;
    const char* what;
    int width;
    int height;
    std::size_t raw_bytes;
    unsigned char* packed;
};

constexpr asset_kind asset_kinds[] = {
    {"end.png", end_file, "the end picture", screen_width, screen_height, picture_bytes, end_raw},
    {"logo.png", mask_file, "the logo mask", screen_width, screen_height, picture_bytes, mask_raw},
    {"spark.png", spark_file, "the spark sprite", spark_width, spark_height, spark_sprite_bytes, spark_raw},
};
constexpr std::size_t asset_count = std::size(asset_kinds);

// The temporaries being written; a stop signal removes them.
staged_file outputs[asset_count];
sigset_t stop_signals;

static_assert(png_file_limit == 4u << 20, "the help text names the limit: 4 MiB");

void print_help()
{
    std::printf("Usage: %s pack [--from DIR] [--to DIR]\n"
                "       %s unpack [--from DIR] [--to DIR]\n"
                "\n"
                "Converts the artwork of afterglow between PNG pictures and the raw files\n"
                "the demo reads from the folder it is started in.\n"
                "\n"
                "  pack     reads end.png, logo.png and spark.png from --from and writes\n"
                "           end.raw, vorpa2.raw and newfire.raw into --to\n"
                "  unpack   reads end.raw, vorpa2.raw and newfire.raw from --from and\n"
                "           writes end.png, logo.png and spark.png into --to\n"
                "\n"
                "  --from DIR   folder to read from (default: the current folder)\n"
                "  --to DIR     folder to write into, which must exist (default: the\n"
                "               current folder); files there of the same names are replaced\n"
                "  -h, --help   show this help and exit\n"
                "  --version    show the version and exit\n"
                "\n"
                "The pictures:\n"
                "  end.png    320 x 240, shown as it is from the end of the demo on.\n"
                "  logo.png   320 x 240, the logo mask over the fire, which burns in rows\n"
                "             50..143 (0 = top). A colour channel at 255 blanks that\n"
                "             channel of the fire: white blanks the whole pixel, cyan\n"
                "             (0,255,255) keeps only the red of the flames, black keeps all.\n"
                "             Only the first 200 rows are used.\n"
                "  spark.png  10 x 5, the spark stamped into the bottom of the fire; black\n"
                "             pixels are transparent. newfire.raw is 1,200 bytes: the\n"
                "             sprite's 150 bytes, then zeros.\n"
                "A raw file holds each pixel as blue, green, red bytes, rows top to bottom.\n"
                "Any PNG colour type and bit depth is read, interlaced or not: grey and\n"
                "palette pictures give their colours, 16-bit channels are rounded to the\n"
                "nearest 8-bit value, and transparent pixels (alpha or a transparent\n"
                "colour) count as composed over black. A PNG file may have at most\n"
                "4 MiB. Every output file is written whole under a temporary name and\n"
                "then renamed, so a failure, a full disk or an interrupt never leaves a\n"
                "partly written file. pack writes nothing unless all three pictures are\n"
                "good and all three raw files could be written, and keeps the permissions\n"
                "of the files it replaces.\n"
                "\n"
                "Exit status: 0 done, 1 a file could not be read or written or is not a\n"
                "usable picture, or the run was interrupted, 2 wrong usage. Warnings and\n"
                "errors go to standard error.\n",
                program_name, program_name);
}

// Prints "afterglow-assets: " and the message on standard error.
void report(const char* kind, const std::string& message)
{
    std::fprintf(stderr, "%s: %s%s\n", program_name, kind, message.c_str());
}

void error(const std::string& message)
{
    report("", message);
}
void warning(const std::string& message)
{
    report("warning: ", message);
}

// The path of a file in a folder; the current folder adds no prefix, so
// messages name the file as the user knows it.
std::string join(const std::string& folder, const char* name)
{
    if (folder.empty() || folder == ".")
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// A byte count with thousands separated by commas: 230400 -> "230,400".
std::string grouped(std::size_t n)
{
    std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

std::string size_text(unsigned w, unsigned h)
{
    return std::to_string(w) + " \u00d7 " + std::to_string(h);
}

// The text of a failed read_whole or read_head of path.
std::string read_fault_text(const std::string& path, const read_result& r)
{
    if (r.fault == read_fault::not_regular)
        return "cannot read " + path + ": not a regular file";
    return "cannot read " + path + ": " + std::strerror(r.error);
}

// --- Stop signals -------------------------------------------------------

// Removes every temporary, says so and exits with status 1. Only
// async-signal-safe calls.
void on_stop_signal(int sig)
{
    for (staged_file& f : outputs)
        stage_discard(f);
    const char* name = sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP";
    const char* parts[] = {program_name, ": stopped by ", name, "; no partly written file is left\n"};
    for (const char* p : parts)
        if (write(STDERR_FILENO, p, std::strlen(p)) < 0)
            break;
    _exit(status_failed);
}

// Catches SIGINT, SIGTERM and SIGHUP (unless they were ignored when the run
// started), and ignores SIGXFSZ so that a file-size limit fails the write
// with EFBIG instead of killing the process with a temporary left behind.
void install_signal_handlers()
{
    sigemptyset(&stop_signals);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&stop_signals, sig);
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        struct sigaction sa = {};
        sa.sa_handler = on_stop_signal;
        sa.sa_mask = stop_signals;
        sigaction(sig, &sa, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

// Holds the stop signals back while a staged file's names change (its
// temporary is created, renamed or removed), so the handler never sees them
// half made; a signal that came meanwhile is handled on release.
void hold_stop_signals(bool hold)
{
    sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &stop_signals, nullptr);
}

// --- Outputs ------------------------------------------------------------

void discard(staged_file& f)
{
    hold_stop_signals(true);
    stage_discard(f);
    hold_stop_signals(false);
}

// Writes count bytes into a new temporary for target and flushes them to the
// disk. On failure reports it naming target and leaves no temporary.
bool stage_bytes(staged_file& f, const std::string& target, const unsigned char* bytes, std::size_t count)
{
    hold_stop_signals(true);
    const bool opened = stage_open(f, target.c_str());
    const int open_error = errno;
    hold_stop_signals(false);
    if (!opened) {
        error("cannot write " + target + ": " + std::strerror(open_error));
        return false;
    }
    if (!write_all(f.fd, bytes, count) || fsync(f.fd) != 0) {
        const int e = errno;
        discard(f);
        error("cannot write " + target + ": " + std::strerror(e));
        return false;
    }
    return true;
}

// Renames the staged temporaries over their targets in order, with stop
// signals held. A failed rename is reported and the temporaries after it are
// removed.
bool commit(staged_file* files, std::size_t count)
{
    bool ok = true;
    hold_stop_signals(true);
    for (std::size_t i = 0; i < count; ++i) {
        if (!ok) {
            stage_discard(files[i]);
        } else if (!stage_commit(files[i])) {
            error(std::string("cannot write ") + files[i].target + ": " + std::strerror(errno));
            ok = false;
        }
    }
    hold_stop_signals(false);
    return ok;
}

// --- Commands -----------------------------------------------------------

// Reads and decodes the PNG at path and stores its pixels as blue, green,
// red bytes into kind.packed (kind.raw_bytes bytes, zero past the picture).
bool png_to_raw(const std::string& path, const asset_kind& kind)
{
    std::vector<unsigned char> file;
    const read_result r = read_whole(path.c_str(), png_file_limit, file);
    if (r.fault == read_fault::too_large) {
        error(path + " is too large for a picture of " + size_text(kind.width, kind.height) + " (" + grouped(r.size) +
              " bytes; a PNG file may have at most " + grouped(png_file_limit) + ")");
        return false;
    }
    if (r.fault != read_fault::none) {
        error(read_fault_text(path, r));
        return false;
    }
    if (file.empty()) {
        error(path + " is not a PNG file (it is empty)");
        return false;
    }
    std::memset(kind.packed, 0, kind.raw_bytes);
    const png_decoded d = png_decode(file.data(), file.size(), kind.width, kind.height, kind.packed);
    switch (d.fault) {
    case png_fault::none:
        return true;
    case png_fault::not_png:
        error(path + " is not a PNG file");
        return false;
    case png_fault::wrong_size:
        error(path + " is " + size_text(d.width, d.height) + "; " + kind.what + " must be " +
              size_text(kind.width, kind.height));
        return false;
    case png_fault::damaged:
        break;
    }
    error(path + " is a damaged PNG file: " + d.reason);
    return false;
}

// pack: all three PNGs are read and checked, then all three raw files are
// written to temporaries, and only then are they renamed into place.
int pack(const std::string& from, const std::string& to)
{
    bool good = true;
    for (const asset_kind& kind : asset_kinds)
        good = png_to_raw(join(from, kind.png), kind) && good;
    if (!good)
        return status_failed;
    for (std::size_t i = 0; i < asset_count; ++i) {
        const asset_kind& kind = asset_kinds[i];
        if (!stage_bytes(outputs[i], join(to, kind.raw), kind.packed, kind.raw_bytes)) {
            for (std::size_t j = 0; j < i; ++j)
                discard(outputs[j]);
            return status_failed;
        }
    }
    return commit(outputs, asset_count) ? status_ok : status_failed;
}

// Reads the start of one raw file as the demo reads it and writes it as a
// PNG; a file of the wrong size gets a warning and is converted all the same.
bool raw_to_png(const std::string& in, const std::string& out, const asset_kind& kind)
{
    std::size_t file_size = 0;
    const read_result r = read_head(in.c_str(), raw_in, kind.raw_bytes + 1, &file_size);
    if (r.fault != read_fault::none) {
        error(read_fault_text(in, r));
        return false;
    }
    const std::size_t n = r.size;
    if (n < kind.raw_bytes)
        warning(in + " has " + grouped(n) + " bytes, fewer than " + grouped(kind.raw_bytes) +
                "; the demo reads it so and the rest is black");
    else if (n > kind.raw_bytes)
        warning(in + " has " + grouped(file_size > n ? file_size : n) + " bytes, more than " + grouped(kind.raw_bytes) +
                "; the demo reads only the first " + grouped(kind.raw_bytes) + " and the rest is ignored");
    const std::size_t picture = static_cast<std::size_t>(kind.width) * kind.height * pixel_bytes;
    if (n < picture)
        std::memset(raw_in + n, 0, picture - n);

    const unsigned char* png = nullptr;
    std::size_t png_size = 0;
    const char* reason = nullptr;
    if (!png_encode(raw_in, kind.width, kind.height, &png, &png_size, &reason)) {
        error("cannot make " + out + ": " + reason);
        return false;
    }
    return stage_bytes(outputs[0], out, png, png_size) && commit(outputs, 1);
}

// unpack: each raw file is turned into its PNG, independently of the others.
int unpack(const std::string& from, const std::string& to)
{
    int status = status_ok;
    for (const asset_kind& kind : asset_kinds)
        if (!raw_to_png(join(from, kind.raw), join(to, kind.png), kind))
            status = status_failed;
    return status;
}

// Exits 0 once standard output holds everything printed, else 1 with a
// message (a full disk, a closed pipe).
[[noreturn]] void finish_standard_output()
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        error(std::string("cannot write standard output: ") + std::strerror(errno));
        std::exit(status_failed);
    }
    std::exit(status_ok);
}

// Long options' values above any character, so that an error about one is
// told from an error about a short option.
enum long_option { opt_from = 256, opt_to, opt_help, opt_version };

} // namespace

int main(int argc, char** argv)
{
    program_name = "afterglow-assets";
    open_missing_standard_streams();
    install_signal_handlers();

    static const option long_options[] = {
        {"from", required_argument, nullptr, opt_from},
        {"to", required_argument, nullptr, opt_to},
        {"help", no_argument, nullptr, opt_help},
        {"version", no_argument, nullptr, opt_version},
        {nullptr, 0, nullptr, 0},
    };
    std::string from = ".";
    std::string to = ".";
    opterr = 0;
    for (;;) {
        const int c = getopt_long(argc, argv, ":h", long_options, nullptr);
        if (c == -1)
            break;
        // The option as typed: "--to=" or "--to" followed by its value.
        const char* typed = optind >= 2 && optarg != nullptr && optarg == argv[optind - 1] ? argv[optind - 2]
                                                                                           : argv[optind - 1];
        switch (c) {
        case 'h':
        case opt_help:
            print_help();
            finish_standard_output();
        case opt_version:
            std::printf("%s %s\n", program_name, AFTERGLOW_VERSION);
            finish_standard_output();
        case opt_from:
        case opt_to:
            if (*optarg == '\0')
                return usage_error("option %s needs a folder", typed);
            (c == opt_from ? from : to) = optarg;
            break;
        case ':':
            return usage_error("option %s needs a folder", argv[optind - 1]);
        default:
            if (optopt >= opt_from)
                return usage_error("option %s takes no value", argv[optind - 1]);
            if (optopt != 0)
                return usage_error("unknown option -%c", optopt);
            return usage_error("unknown option %s", argv[optind - 1]);
        }
    }
    if (optind >= argc)
        return usage_error("%s", "no command given: pack or unpack");
    const std::string command = argv[optind];
    if (optind + 1 < argc)
        return usage_error("unexpected argument %s", argv[optind + 1]);
    if (command != "pack" && command != "unpack")
        return usage_error("unknown command %s (pack or unpack)", command.c_str());
    return command == "pack" ? pack(from, to) : unpack(from, to);
}
