/*
 * Turns the command line into the global options for a run of afterglow-render, and prints its
 * help and version. parse_options drives getopt_long over long_options. It answers help, version
 * and getopt_long's error codes itself and hands each accepted option to take_option, which checks
 * the value through parse_value or path_value. Once all words are read, check_combination rejects
 * options that cannot go together. The result is run_frames when the frames should be rendered,
 * and otherwise the status to exit with, coming from usage_error, print_help or print_version.
 */
#include "tools/render/options.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <getopt.h>

#include "screen/screen.h"
#include "timeline/assets.h"
#include "timeline/schedule.h"
#include "tools/common/report.h"
#include "tools/common/tool_start.h"
#include "tools/render/outputs.h"

// Filled by parse_options and read by the rest of the run; to gets its default in parse_options,
// before any option is read.
render_options options;

namespace {
// 'h' is the only short option. Long ids start at 256, above any char value, so they never equal
// 'h' or the ':' and '?' that getopt_long returns for errors, and parse_options can tell a long
// option by optopt >= opt_assets.
enum option_id : int {
    opt_help_short = 'h',
    opt_assets = 256, // long options only from here on
    opt_help,
    opt_version,
    opt_from,
    opt_to,
    opt_checksums,
    opt_png,
    opt_raw,
    opt_video,
    opt_fps,
    opt_scale,
    opt_bench,
};

// With flag null, getopt_long returns val; the all-null entry ends the table for getopt_long,
// option_name and bad_option. help has no 'h' entry here, since -h comes from short_options.
const option long_options[] = {
    {"assets", required_argument, nullptr, opt_assets},
    {"from", required_argument, nullptr, opt_from},
    {"to", required_argument, nullptr, opt_to},
    {"checksums", no_argument, nullptr, opt_checksums},
    {"png", required_argument, nullptr, opt_png},
    {"raw", required_argument, nullptr, opt_raw},
    {"video", required_argument, nullptr, opt_video},
    {"fps", required_argument, nullptr, opt_fps},
    {"scale", required_argument, nullptr, opt_scale},
    {"bench", no_argument, nullptr, opt_bench},
    {"help", no_argument, nullptr, opt_help},
    {"version", no_argument, nullptr, opt_version},
    {nullptr, 0, nullptr, 0},
};

// "+": stop at the first word that is not an option, so words are taken in
// order; ":": report a missing value as ':' rather than '?', quietly.
constexpr const char short_options[] = "+:h";

// The long name of an option by its id, for messages.
const char* option_name(int id)
{
    // A linear walk up to the end entry; an id missing from the table, such as opt_help_short,
    // gives "?".
    for (const option* o = long_options; o->name != nullptr; ++o)
        if (o->val == id)
            return o->name;
    return "?";
}

// Reads a decimal number min..max into value, or reports a usage error
// naming the option and returns false; what names the kind of number
// ("frame number") and range_note explains the range ("frames are ").
bool parse_number(const char* name, const char* text, std::int64_t min, std::int64_t max, const char* what,
                  const char* range_note, std::int64_t& value)
{
    // A leading '-' is skipped like '+' but remembered, so "-5" is reported as out of range rather
    // than as not a number.
    const char* p = text;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    // Empty text, or a sign alone, has no digits.
    bool digits = *p != '\0';
    value = 0;
    // Every character is checked even after value stops growing. Against INT32_MAX, "99999999999"
    // stops at 9999999999 and is out of range, while "2147483648x" is reported as not a number.
    // The largest value reached is max * 10 + 9, which fits std::int64_t for INT32_MAX.
    for (; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            digits = false;
        else if (value <= max) // stops growing once past max: no overflow
            value = value * 10 + (*p - '0');
    }
    if (!digits) {
        usage_error("'--%s': '%s' is not a %s", name, text, what);
        return false;
    }
    // Zero is below min 1: "--to 0" gives "'--to': 0 is out of range (frames are 1..2147483647)".
    if (negative || value < min || value > max) {
        usage_error("'--%s': %s is out of range (%s%lld..%lld)", name, text, range_note, static_cast<long long>(min),
                    static_cast<long long>(max));
        return false;
    }
    return true;
}

// Reads the value of the option id into target (1..max; frames 1..INT32_MAX).
bool parse_value(int id, const char* text, std::int64_t max, bool frame, std::int64_t& value)
{
    // Frame options use "frame number" and "frames are " in their messages; --fps and --scale use
    // just "number".
    return parse_number(option_name(id), text, 1, max, frame ? "frame number" : "number", frame ? "frames are " : "",
                        value);
}

// Checks the value of an option that names a file or folder: not empty, and
// not an option that was meant to follow the missing value.
bool path_value(int id, const char* value)
{
    if (value[0] == '\0') {
        usage_error("option '--%s' needs a value", option_name(id));
        return false;
    }
    // A value starting with '-', such as the "--raw" in "--png --raw x", is refused, with ./
    // suggested for a file of that name; a lone "-" passes.
    if (value[0] == '-' && value[1] != '\0') {
        usage_error("option '--%s' needs a value, not '%s' (write ./%s for a file of that name)", option_name(id),
                    value, value);
        return false;
    }
    return true;
}

// Reports a word that getopt_long did not accept: an unknown option, or an
// abbreviation that more than one option starts with.
int bad_option(const char* word)
{
    // Only a long word is tried for ambiguity. length stops at '=', so "--f=3" matches "from" and
    // "fps", 2 matches, and prints "option '--f' is ambiguous", with %.*s cutting the word before
    // '='.
    if (std::strncmp(word, "--", 2) == 0) {
        const char* name = word + 2;
        const std::size_t length = std::strcspn(name, "=");
        int matches = 0;
        for (const option* o = long_options; o->name != nullptr; ++o)
            matches += std::strncmp(o->name, name, length) == 0 ? 1 : 0;
        if (length > 0 && matches > 1)
            return usage_error("option '%.*s' is ambiguous", static_cast<int>(length + 2), word);
    }
    // A word with at most one prefix match, or with an empty name before '=', is reported as
    // unknown.
    return usage_error("unknown option '%s'", word);
}

// Checks the combination of options once all are read.
int check_combination()
{
    // Checked only after every option has been read, so --to may come before or after --from.
    if (options.from > options.to)
        return usage_error("'--from' %d is after '--to' %d", options.from, options.to);
    if (!options.checksums && !options.bench && options.png_dir == nullptr && options.raw_path == nullptr &&
        options.video_path == nullptr)
        return usage_error("nothing to write: give '--checksums', '--png' DIR, '--raw' FILE, '--video' FILE or "
                           "'--bench'");
    // Either --fps or --scale without --video is refused, whatever its value.
    if (options.video_settings_given && options.video_path == nullptr)
        return usage_error("'--fps' and '--scale' set up the video: give '--video' FILE too");
    // Only "-" exactly means standard output for --raw; binary frames there cannot be mixed with
    // the checksum or bench text, nor sent to a terminal.
    const bool raw_to_stdout = options.raw_path != nullptr && std::strcmp(options.raw_path, "-") == 0;
    if (raw_to_stdout && (options.checksums || options.bench))
        return usage_error("'--raw' - cannot share standard output with '%s'",
                           options.checksums ? "--checksums" : "--bench");
    if (raw_to_stdout && is_terminal(standard_output))
        return usage_error("'--raw' -: standard output is a terminal; redirect it to a file or a pipe");
    // run_frames tells main to go on with the run; main returns every other value as the exit
    // status.
    return run_frames;
}

// Takes one option and its value into options; false after a usage error.
bool take_option(int id, const char* value)
{
    // Path values are stored before they are checked; a false return ends parsing with
    // status_usage, so main never runs with a refused value.
    std::int64_t n = 0;
    switch (id) {
    case opt_assets:
        options.assets = value;
        return path_value(id, value);
    case opt_from:
    case opt_to:
        // n is at most INT32_MAX, so the cast to std::int32_t keeps it whole; a later --from or
        // --to replaces an earlier one.
        if (!parse_value(id, value, INT32_MAX, true, n))
            return false;
        (id == opt_from ? options.from : options.to) = static_cast<std::int32_t>(n);
        return true;
    case opt_checksums:
        options.checksums = true;
        return true;
    case opt_bench:
        options.bench = true;
        return true;
    case opt_png:
        options.png_dir = value;
        return path_value(id, value);
    case opt_raw:
        options.raw_path = value;
        // "-" is taken as it is; check_combination decides later whether standard output may carry
        // it.
        return std::strcmp(value, "-") == 0 || path_value(id, value);
    case opt_video:
        options.video_path = value;
        // The checks run in this order: video support, then the form of the value, then its
        // extension.
        if (video_unavailable != nullptr) {
            usage_error("'--video' is %s", video_unavailable);
            return false;
        }
        if (!path_value(id, value))
            return false;
        if (video_format_of(value) != nullptr)
            return true;
        usage_error("'--video': cannot tell the format of '%s'; the name must end in .mkv, .mp4 or .webm", value);
        return false;
    case opt_fps:
    case opt_scale:
        options.video_settings_given = true;
        // A bad value is named first, as where '--video' is available.
        if (!parse_value(id, value, id == opt_fps ? max_fps : video_max_scale, false, n))
            return false;
        if (video_unavailable != nullptr) {
            usage_error("'--%s' sets up '--video', which is %s", option_name(id), video_unavailable);
            return false;
        }
        (id == opt_fps ? options.fps : options.scale) = static_cast<int>(n);
        return true;
    default:
        return false;
    }
}
} // namespace

int parse_options(int argc, char** argv)
{
    // Set before the loop so that --to overrides it; by default the run ends at the frame the
    // timeline settles on.
    options.to = timeline_settled_frame; // the whole timeline
    // With opterr at 0, getopt_long prints nothing; every message comes from usage_error below.
    opterr = 0;
    int id;
    while ((id = getopt_long(argc, argv, short_options, long_options, nullptr)) != -1) {
        switch (id) {
        // Help and version return at once: "--help --from x" prints the help, while "--from x
        // --help" fails on x first, and the words after them are never read.
        case opt_help:
        case opt_help_short:
            return print_help();
        case opt_version:
            return print_version();
        // The ':' at the start of short_options makes a missing value come back as ':', with
        // optopt holding the option's id.
        case ':':
            return usage_error("option '--%s' needs a value", option_name(optopt));
        case '?':
            // An optopt at or above 256 is a long option given a value it does not take, as in
            // --bench=1; a char value is an unknown short option; 0 leaves an unknown or ambiguous
            // long word.
            if (optopt >= opt_assets)
                return usage_error("option '--%s' takes no value", option_name(optopt));
            if (optopt != 0)
                return usage_error("unknown option '-%c'", optopt);
            return bad_option(argv[optind - 1]);
        default:
            // take_option has already reported the error, except when its default case was
            // reached.
            if (!take_option(id, optarg))
                return status_usage;
        }
    }
    // The '+' mode stops at the first word that is not an option, so any word left at optind is
    // refused.
    if (optind < argc)
        return usage_error("unexpected argument '%s'", argv[optind]);
    return check_combination();
}

// --- The help and the version

namespace {
// The CRC-32 of the shipped end.raw, which every frame of the end phase
// shows: the help's example of a checksum line. A test compares it with the
// artwork.
constexpr unsigned long shipped_end_picture_crc = 0xca03fa08;

// The first help block names exactly asset_files[0], [1] and [2].
static_assert(asset_count == 3, "the help names the three asset files");

// Ends printing to standard output: status_ok, or status_failed with a
// message when it could not be written.
int finish(bool printed)
{
    // Failure here is a printf that wrote nothing, a flush that fails, or stdout's error flag left
    // set by an earlier write.
    if (!printed || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        report_error(errno, "cannot write standard output");
        return status_failed;
    }
    return status_ok;
}

// Refuses a closed standard output: the text would be lost.
bool standard_output_open()
{
    // Checked before anything is printed, so a closed stream gets one report and status_failed.
    if (!standard_output_was_closed())
        return true;
    report("cannot write standard output: it is closed");
    return false;
}
} // namespace

int print_help()
{
    if (!standard_output_open())
        return status_failed;
    // The video frame size at default_scale, used in the --scale line and in the video example.
    const int large = screen_width * default_scale, tall = screen_height * default_scale;
    const int end = timeline_phases[phase_end].first;
    // Every video line and paragraph depends on this flag; without video, the summary offers raw
    // video only.
    const bool video = video_unavailable == nullptr;
    // The ok && chain stops all printing after the first printf that returns 0 or less.
    bool ok = std::printf("Usage: afterglow-render [OPTION]...\n"
                          "Plays the demo's timeline with no display and writes its frames out as\n"
                          "checksums, PNG pictures%s, or times their drawing.\n"
                          "\n"
                          "Options:\n"
                          "  --assets DIR   read %s, %s and %s from DIR\n"
                          "                 (default: the current folder when it holds any of them, else\n"
                          "                 share/afterglow above the program's folder, or the program's\n"
                          "                 folder); a missing file reads as zeros, and a line on standard\n"
                          "                 error names the folders searched if none is there\n"
                          "  --from A       first frame to write out (default 1); the frames before it\n"
                          "                 are still drawn, since every frame builds on the last\n"
                          "  --to N         last frame (default %d, at most %d)\n",
                          video ? ", raw video or a video file" : " or raw video", asset_files[0].name,
                          asset_files[1].name, asset_files[2].name, timeline_settled_frame, INT32_MAX) > 0;
    ok = ok &&
        std::printf("  --checksums    print a line per frame: the frame number and the CRC-32 of\n"
                    "                 its %d bytes in 8 hex digits, e.g. \"%d %08lx\"\n"
                    "  --png DIR      write DIR/frame-00001.png, ... (%dx%d RGB); DIR is created\n"
                    "                 if missing\n"
                    "  --raw FILE     write the frames as raw BGR24 video, %d bytes a frame;\n"
                    "                 - is standard output\n",
                    picture_bytes, end, shipped_end_picture_crc, screen_width, screen_height, picture_bytes) > 0;
    if (video)
        ok = ok &&
            std::printf("  --video FILE   encode the frames with ffmpeg into FILE, whose extension\n"
                        "                 chooses the format: .mkv lossless (FFV1), .mp4 (H.264),\n"
                        "                 .webm (VP9)\n"
                        "  --fps N        frames per second of the video (default %d, at most %d)\n"
                        "  --scale K      enlarge the video's frames K times, each pixel a K x K\n"
                        "                 square (default %d: %dx%d; at most %d)\n",
                        default_fps, max_fps, default_scale, large, tall, video_max_scale) > 0;
    ok = ok &&
        std::printf("  --bench        time the drawing of frames A..N and print, per phase of the\n"
                    "                 timeline, the frame count and the mean and worst time\n"
                    "  -h, --help     show this help and exit\n"
                    "      --version  show the version and exit\n") > 0;
    ok = ok &&
        std::printf("\n"
                    "The outputs may be combined; at least one is needed. No two of them may name\n"
                    "one file, nor an asset file being read; text on standard output (--checksums,\n"
                    "--bench) and video cannot share one file, and video is never written to a\n"
                    "terminal. A progress bar is shown on standard error when it is a terminal and\n"
                    "the run takes a while.\n"
                    "\n") > 0;
    if (video)
        ok = ok &&
            std::printf("A video is kept only when ffmpeg finished it: a failure, any message from\n"
                        "ffmpeg, an empty file, or (when ffprobe is installed) a frame count other\n"
                        "than the frames sent fails the run. A FIFO or a device given as FILE is\n"
                        "written directly.\n"
                        "\n") > 0;
    ok = ok &&
        std::printf("A run that fails, or that a signal ends (Ctrl-C, kill, any signal that would\n"
                    "end the program), leaves no partial file behind: the PNG frames finished\n"
                    "stay, the rest is removed (a PNG folder it made with no frame in it too).\n"
                    "\n"
                    "Examples:\n") > 0;
    if (video)
        ok = ok &&
            std::printf("  afterglow-render --video demo.mkv\n"
                        "                 the whole demo as a lossless %dx%d video\n",
                        large, tall) > 0;
    // "--from" gets the first frame of phase_rings and "--to" the first frame of phase_end.
    ok = ok &&
        std::printf("  afterglow-render --from %d --to %d --png frames\n"
                    "                 the rings as PNG pictures in the folder frames\n"
                    "  ffmpeg -f rawvideo -pixel_format bgr24 -video_size %dx%d -framerate 60 -i FILE demo.mp4\n"
                    "                 a video made by hand from the output of --raw FILE\n"
                    "\n"
                    "Exit status:\n"
                    "  0  done\n"
                    "  1  a file or folder could not be read or written, standard output is\n"
                    "     closed%s\n"
                    "  2  bad options, or two outputs naming one file\n",
                    timeline_phases[phase_rings].first, end, screen_width, screen_height,
                    video ? ", or ffmpeg failed or is missing (Debian package ffmpeg)" : "") > 0;
    // finish also flushes, so a failure still held in the buffer is caught too.
    return finish(ok);
}

int print_version()
{
    if (!standard_output_open())
        return status_failed;
    // The version line is a single string literal built at compile time from AFTERGLOW_VERSION.
    return finish(std::printf("afterglow-render " AFTERGLOW_VERSION "\n") > 0);
}
