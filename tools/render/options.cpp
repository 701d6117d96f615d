#include "options.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <getopt.h>
#include <unistd.h>

#include "run_end.h"
#include "video_out.h"

render_options options;

namespace {
const char help_text[] = "Usage: afterglow-render [OPTION]...\n"
                         "Plays the demo's timeline with no display and writes its frames out as\n"
                         "checksums, PNG pictures, raw video or a video file, or times their drawing.\n"
                         "\n"
                         "Options:\n"
                         "  --assets DIR   read end.raw, vorpa2.raw and newfire.raw from DIR\n"
                         "                 (default: the current folder when it holds any of them, else\n"
                         "                 the installed ../share/afterglow beside the program's folder,\n"
                         "                 or that folder); a missing file reads as zeros\n"
                         "  --from A       first frame to write out (default 1); the frames before it\n"
                         "                 are still drawn, since every frame builds on the last\n"
                         "  --to N         last frame (default 1600, at most 2147483647)\n"
                         "  --checksums    print a line per frame: the frame number and the CRC-32 of\n"
                         "                 its 230400 bytes in 8 hex digits, e.g. \"1520 7c40e20e\"\n"
                         "  --png DIR      write DIR/frame-00001.png, ... (320x240 RGB); DIR is created\n"
                         "                 if missing\n"
                         "  --raw FILE     write the frames as raw BGR24 video, 230400 bytes a frame;\n"
                         "                 - is standard output\n"
                         "  --video FILE   encode the frames with ffmpeg into FILE, whose extension\n"
                         "                 chooses the format: .mkv lossless (FFV1), .mp4 (H.264),\n"
                         "                 .webm (VP9)\n"
                         "  --fps N        frames per second of the video (default 60, at most 1000)\n"
                         "  --scale K      enlarge the video's frames K times, each pixel a K x K\n"
                         "                 square (default 4: 1280x960; at most 16)\n"
                         "  --bench        time the drawing of frames A..N and print, per phase of the\n"
                         "                 timeline, the frame count and the mean and worst time\n"
                         "  -h, --help     show this help and exit\n"
                         "      --version  show the version and exit\n"
                         "\n"
                         "The outputs may be combined; at least one is needed. Text on standard output\n"
                         "(--checksums, --bench) and video cannot share one file. A progress bar is\n"
                         "shown on standard error when it is a terminal and the run takes a while.\n"
                         "A run that fails or is interrupted leaves no partial file behind.\n"
                         "\n"
                         "Examples:\n"
                         "  afterglow-render --video demo.mkv\n"
                         "                 the whole demo as a lossless 1280x960 video\n"
                         "  afterglow-render --from 1499 --to 1520 --png frames\n"
                         "                 the rings as PNG pictures in the folder frames\n"
                         "  ffmpeg -f rawvideo -pixel_format bgr24 -video_size 320x240 -i FILE demo.mp4\n"
                         "                 a video made by hand from the output of --raw FILE\n"
                         "\n"
                         "Exit status:\n"
                         "  0  done\n"
                         "  1  a file or folder could not be read or written, or ffmpeg failed or\n"
                         "     is missing (Debian package ffmpeg)\n"
                         "  2  bad options\n";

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
constexpr const char program_name_and_version[] = "afterglow-render " AFTERGLOW_VERSION "\n";

constexpr const char short_options[] = "+:h";
constexpr int option_bytes = 32; // "--" and the longest name

// The long name of an option by its id, for messages.
const char* option_name(int id)
{
    for (const option* o = long_options; o->name != nullptr; ++o)
        if (o->val == id)
            return o->name;
    return "?";
}

// Reads a decimal number min..max, or exits with a usage error naming the
// option; what names the kind of number ("frame number") and range_note
// explains the range ("frames are").
std::int64_t parse_number(const char* option, const char* text, std::int64_t min, std::int64_t max, const char* what,
                          const char* range_note)
{
    const char* p = text;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    if (*p == '\0')
        usage_error("%s: '%s' is not a %s", option, text, what);
    std::int64_t value = 0;
    for (; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            usage_error("%s: '%s' is not a %s", option, text, what);
        if (value <= max)
            value = value * 10 + (*p - '0');
    }
    if (negative || value < min || value > max)
        usage_error("%s: %s is out of range (%s%lld..%lld)", option, text, range_note, static_cast<long long>(min),
                    static_cast<long long>(max));
    return value;
}

// Reads a frame number, 1..2,147,483,647.
std::int32_t parse_frame(const char* option, const char* text)
{
    return static_cast<std::int32_t>(parse_number(option, text, 1, INT32_MAX, "frame number", "frames are "));
}

// Checks the value of an option that names a file or folder: not empty, and
// not an option that was meant to follow the missing value.
const char* path_value(const char* option, const char* value)
{
    if (value[0] == '\0')
        usage_error("option '%s' needs a value", option);
    if (value[0] == '-' && value[1] != '\0')
        usage_error("option '%s' needs a value, not '%s' (write ./%s for a file of that name)", option, value, value);
    return value;
}

// Reports a word that getopt_long did not accept: an unknown option, or an
// abbreviation that more than one option starts with.
[[noreturn]] void bad_option(const char* word)
{
    if (std::strncmp(word, "--", 2) == 0) {
        const char* name = word + 2;
        const std::size_t length = std::strcspn(name, "=");
        int matches = 0;
        for (const option* o = long_options; o->name != nullptr; ++o)
            matches += std::strncmp(o->name, name, length) == 0 ? 1 : 0;
        if (length > 0 && matches > 1)
            usage_error("option '%.*s' is ambiguous", static_cast<int>(length + 2), word);
    }
    usage_error("unknown option '%s'", word);
}

// Prints text on standard output and exits: status 0, or 1 with a message
// if standard output cannot take it.
[[noreturn]] void print_and_exit(const char* text)
{
    if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "%s: cannot write standard output: %s\n", program_name, std::strerror(errno));
        std::exit(exit_io);
    }
    std::exit(0);
}

// Checks the combination of options once all are read.
void check_combination()
{
    if (options.from > options.to)
        usage_error("--from %d is after --to %d", options.from, options.to);
    if (!options.checksums && !options.bench && options.png_dir == nullptr && options.raw_path == nullptr &&
        options.video_path == nullptr)
        usage_error("nothing to write: give --checksums, --png DIR, --raw FILE, --video FILE or --bench");
    if (options.video_settings_given && options.video_path == nullptr)
        usage_error("--fps and --scale set up the video: give --video FILE too");
    const bool raw_to_stdout = options.raw_path != nullptr && std::strcmp(options.raw_path, "-") == 0;
    if (raw_to_stdout && (options.checksums || options.bench))
        usage_error("--raw - cannot share standard output with %s", options.checksums ? "--checksums" : "--bench");
    if (raw_to_stdout && isatty(STDOUT_FILENO))
        usage_error("--raw -: standard output is a terminal; redirect it to a file or a pipe");
}
} // namespace

void parse_options(int argc, char** argv)
{
    opterr = 0;
    int id;
    while ((id = getopt_long(argc, argv, short_options, long_options, nullptr)) != -1) {
        const char* name = option_name(id);
        char option[option_bytes];
        std::snprintf(option, sizeof option, "--%s", name);
        switch (id) {
        case opt_help:
        case opt_help_short:
            print_and_exit(help_text);
        case opt_version:
            print_and_exit(program_name_and_version);
        case opt_assets:
            options.assets = path_value(option, optarg);
            break;
        case opt_from:
            options.from = parse_frame(option, optarg);
            break;
        case opt_to:
            options.to = parse_frame(option, optarg);
            break;
        case opt_checksums:
            options.checksums = true;
            break;
        case opt_bench:
            options.bench = true;
            break;
        case opt_png:
            options.png_dir = path_value(option, optarg);
            break;
        case opt_raw:
            options.raw_path = std::strcmp(optarg, "-") == 0 ? optarg : path_value(option, optarg);
            break;
        case opt_video:
            options.video_path = path_value(option, optarg);
            if (video_format_of(options.video_path) == nullptr)
                usage_error("--video: cannot tell the format of '%s'; the name must end in .mkv, .mp4 or .webm",
                            options.video_path);
            break;
        case opt_fps:
            options.fps = static_cast<int>(parse_number(option, optarg, 1, max_fps, "number", ""));
            options.video_settings_given = true;
            break;
        case opt_scale:
            options.scale = static_cast<int>(parse_number(option, optarg, 1, video_max_scale, "number", ""));
            options.video_settings_given = true;
            break;
        case ':':
            usage_error("option '--%s' needs a value", option_name(optopt));
        default:
            if (optopt >= opt_assets)
                usage_error("option '--%s' takes no value", option_name(optopt));
            if (optopt != 0)
                usage_error("unknown option '-%c'", optopt);
            bad_option(argv[optind - 1]);
        }
    }
    if (optind < argc)
        usage_error("unexpected argument '%s'", argv[optind]);
    check_combination();
}
