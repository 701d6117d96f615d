#include "tools/render/options.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <getopt.h>

#include "tools/render/help.h"
#include "tools/common/report.h"
#include "screen/screen.h"
#include "timeline/schedule.h"
#include "tools/common/tool_start.h"
#include "tools/render/video_formats.h"
#include "tools/render/video_out.h"

render_options options;

namespace {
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
constexpr const char short_options[] = "+:h";

// The long name of an option by its id, for messages.
const char* option_name(int id)
{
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
    const char* p = text;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    bool digits = *p != '\0';
    value = 0;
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
    if (std::strncmp(word, "--", 2) == 0) {
        const char* name = word + 2;
        const std::size_t length = std::strcspn(name, "=");
        int matches = 0;
        for (const option* o = long_options; o->name != nullptr; ++o)
            matches += std::strncmp(o->name, name, length) == 0 ? 1 : 0;
        if (length > 0 && matches > 1)
            return usage_error("option '%.*s' is ambiguous", static_cast<int>(length + 2), word);
    }
    return usage_error("unknown option '%s'", word);
}

// Checks the combination of options once all are read.
int check_combination()
{
    if (options.from > options.to)
        return usage_error("'--from' %d is after '--to' %d", options.from, options.to);
    if (!options.checksums && !options.bench && options.png_dir == nullptr && options.raw_path == nullptr &&
        options.video_path == nullptr)
        return usage_error("nothing to write: give '--checksums', '--png' DIR, '--raw' FILE, '--video' FILE or "
                           "'--bench'");
    if (options.video_settings_given && options.video_path == nullptr)
        return usage_error("'--fps' and '--scale' set up the video: give '--video' FILE too");
    const bool raw_to_stdout = options.raw_path != nullptr && std::strcmp(options.raw_path, "-") == 0;
    if (raw_to_stdout && (options.checksums || options.bench))
        return usage_error("'--raw' - cannot share standard output with '%s'",
                           options.checksums ? "--checksums" : "--bench");
    if (raw_to_stdout && is_terminal(standard_output))
        return usage_error("'--raw' -: standard output is a terminal; redirect it to a file or a pipe");
    return run_frames;
}

// Takes one option and its value into options; false after a usage error.
bool take_option(int id, const char* value)
{
    std::int64_t n = 0;
    switch (id) {
    case opt_assets:
        options.assets = value;
        return path_value(id, value);
    case opt_from:
    case opt_to:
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
        return std::strcmp(value, "-") == 0 || path_value(id, value);
    case opt_video:
        options.video_path = value;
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
    options.to = timeline_settled_frame; // the whole timeline
    opterr = 0;
    int id;
    while ((id = getopt_long(argc, argv, short_options, long_options, nullptr)) != -1) {
        switch (id) {
        case opt_help:
        case opt_help_short:
            return print_help();
        case opt_version:
            return print_version();
        case ':':
            return usage_error("option '--%s' needs a value", option_name(optopt));
        case '?':
            if (optopt >= opt_assets)
                return usage_error("option '--%s' takes no value", option_name(optopt));
            if (optopt != 0)
                return usage_error("unknown option '-%c'", optopt);
            return bad_option(argv[optind - 1]);
        default:
            if (!take_option(id, optarg))
                return status_usage;
        }
    }
    if (optind < argc)
        return usage_error("unexpected argument '%s'", argv[optind]);
    return check_combination();
}
