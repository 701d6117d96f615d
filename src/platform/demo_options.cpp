/*
 * Reads the demo's argument list into a demo_options value without touching any display.
 * read_demo_options first scans every word for --help, -h and --version, then walks the words with
 * a reader, which holds the position, the options being built and the message buffer. An option
 * that takes the following word as its value advances the position itself, so the walk skips that
 * word. The first bad value makes reader::fail write the message and set usage_error, which stops
 * the walk. After the walk, the --root and --window-id clash, the bare .scr case,
 * XSCREENSAVER_WINDOW and looping by default are settled, in that order.
 */
#include "platform/demo_options.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr const char screensaver_suffix[] = ".scr";

bool same(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0;
}

// ASCII letters only, whatever the C locale says.
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Stops at the first end, and is equal only when both strings end together, so "na" differs from
// "nan".
bool same_ignoring_case(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (lower(*a) != lower(*b))
            return false;
    return *a == *b;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// True when the path's last name ends in ".scr", in any case.
bool named_as_screensaver(const char* path)
{
    if (path == nullptr)
        return false;
    const std::size_t n = std::strlen(path);
    // s is 4, the suffix without its terminating zero; n > s means a path of just ".scr" does not
    // count, while "SAVER.SCR" does.
    const std::size_t s = sizeof screensaver_suffix - 1;
    return n > s && same_ignoring_case(path + n - s, screensaver_suffix);
}

// A whole decimal number min..max; false when text is anything else.
enum class number_reading { ok, not_a_number, out_of_range };
number_reading read_number(const char* text, long long min, long long max, long long& value)
{
    // A sign with nothing after it, or empty text, is not_a_number. Example with max 1000:
    // "123456" grows to 1, 12, 123, 1234, then stops growing and ends out_of_range. "-5" with min
    // 0 ends out_of_range.
    const char* p = text;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    if (*p == '\0')
        return number_reading::not_a_number;
    value = 0;
    for (; *p != '\0'; ++p) {
        if (!is_digit(*p))
            return number_reading::not_a_number;
        if (value <= max) // stops growing once past max: no overflow
            value = value * 10 + (*p - '0');
    }
    if (negative)
        value = -value;
    return value < min || value > max ? number_reading::out_of_range : number_reading::ok;
}

// The largest window id. X window ids are 32-bit. A Windows window handle
// (HWND) is shared between 32- and 64-bit processes, so only its lower 32
// bits are significant, and a preview host passes it as a 32-bit number.
constexpr std::uint64_t max_window_id = 0xffffffff;

enum class id_reading { ok, not_an_id, out_of_range };

// A window id: decimal, or hexadecimal after 0x (as xwininfo prints it);
// 1 .. max_window_id.
id_reading read_window_id(const char* text, std::uint64_t& id)
{
    // "0x" alone is not an id, and hex letters are taken only after 0x or 0X, so "ff" is refused;
    // id is written only on ok.
    const char* p = text;
    unsigned base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    if (*p == '\0')
        return id_reading::not_an_id;
    std::uint64_t v = 0;
    for (; *p != '\0'; ++p) {
        unsigned d = 0;
        if (is_digit(*p))
            d = static_cast<unsigned>(*p - '0');
        else if (base == 16 && lower(*p) >= 'a' && lower(*p) <= 'f')
            d = static_cast<unsigned>(lower(*p) - 'a' + 10);
        else
            return id_reading::not_an_id;
        if (v <= max_window_id) // stops growing once past the largest: no overflow
            v = v * base + d;
    }
    // "0" and "0x0" read as 0 and are refused as not an id, not as out of range.
    if (v == 0)
        return id_reading::not_an_id;
    if (v > max_window_id)
        return id_reading::out_of_range;
    id = v;
    return id_reading::ok;
}

// True when the word would be taken for a number: a sign or none, then a
// digit, a point and a digit, or "nan", "inf" or "infinity" (in any case).
bool looks_like_number(const char* word)
{
    // Used by --loop to decide whether the next word is its seconds: "--loop --fps 30" keeps the
    // default seconds, while "--loop -5" and "--loop nan" are taken and then refused.
    const char* p = word;
    if (*p == '-' || *p == '+')
        ++p;
    return is_digit(*p) || (*p == '.' && is_digit(p[1])) || same_ignoring_case(p, "nan") ||
        same_ignoring_case(p, "inf") || same_ignoring_case(p, "infinity");
}

// The state of one walk over the arguments: the word being read, where messages go, and the
// options being built.
struct reader {
    int argc;
    const char* const* argv;
    int at; // the word being read
    char* message;
    std::size_t message_size;
    demo_options options;

    // The message is written only when there is room, and snprintf cuts a longer one to fit; b
    // defaults to empty for formats with one %s. Setting usage_error is what ends the walk.
    void fail(const char* format, const char* a, const char* b = "")
    {
        if (message_size > 0)
            std::snprintf(message, message_size, format, a, b);
        options.action = demo_action::usage_error;
    }

    // The value of the option at argv[at]: after '=' in the same word, else
    // the next word; null (reported) when there is none.
    const char* value(const char* name, const char* inline_value)
    {
        if (inline_value != nullptr)
            return inline_value;
        // Taking the next word advances at, so the walk's own ++ steps past the value.
        if (at + 1 < argc)
            return argv[++at];
        fail("option '%s' needs a value", name);
        return nullptr;
    }

    void read_fps(const char* inline_value)
    {
        const char* text = value("--fps", inline_value);
        if (text == nullptr)
            return;
        // "refresh" and "max" match only in lower case; numbers are 1..1000, so "--fps 0" is out
        // of range.
        if (same(text, "refresh")) {
            options.pace = {pace_kind::every_refresh, 0};
            return;
        }
        if (same(text, "max")) {
            options.pace = {pace_kind::unpaced, 0};
            return;
        }
        long long n = 0;
        switch (read_number(text, 1, max_frames_per_second, n)) {
        case number_reading::ok:
            options.pace = {pace_kind::rate, static_cast<int>(n)};
            return;
        case number_reading::not_a_number:
            fail("'--fps': '%s' is not a number, 'refresh' or 'max'", text);
            return;
        case number_reading::out_of_range:
            fail("'--fps': %s is out of range (1..1000)", text);
            return;
        }
    }

    void read_loop(const char* inline_value)
    {
        // Loop is set before the seconds are judged; an empty inline value, as in "--loop=", is
        // judged and fails as not a number.
        options.loop = true;
        const char* text = inline_value;
        if (text == nullptr && at + 1 < argc && looks_like_number(argv[at + 1]))
            text = argv[++at];
        if (text == nullptr)
            return;
        long long n = 0;
        switch (read_number(text, 0, max_loop_seconds, n)) {
        case number_reading::ok:
            options.loop_seconds = static_cast<int>(n);
            return;
        case number_reading::not_a_number:
            fail("'--loop': '%s' is not a number of seconds", text);
            return;
        case number_reading::out_of_range:
            fail("'--loop': %s is out of range (0..86400 seconds)", text);
            return;
        }
    }

    // A window id for name (an option as written, quoted in the message, or
    // the variable) read into window_id; false, reported as not being a
    // `what` or as out of range, when it is none.
    bool judge_window_id(const char* name, const char* text, const char* what)
    {
        // A name starting with '-' or '/' is an option and is quoted in the message; the variable
        // name XSCREENSAVER_WINDOW is not.
        const bool option = name[0] == '-' || name[0] == '/';
        char format[96];
        // window_id changes only when the reading is ok.
        switch (read_window_id(text, options.window_id)) {
        case id_reading::ok:
            return true;
        case id_reading::not_an_id:
            // %% survives the first snprintf as %s, so the result is itself a format for name and
            // text, e.g. "'/p': 'abc' is not a window handle".
            std::snprintf(format, sizeof format, option ? "'%%s': '%%s' is not a %s" : "%%s: '%%s' is not a %s", what);
            break;
        case id_reading::out_of_range:
            std::snprintf(format, sizeof format, "%s: %%s is out of range (1..0xffffffff: %ss have 32 bits)",
                          option ? "'%s'" : "%s", what);
            break;
        }
        fail(format, name, text);
        return false;
    }

    void read_window(const char* name, const char* inline_value)
    {
        const char* text = value(name, inline_value);
        if (text == nullptr)
            return;
        // place becomes foreign_window only for a valid id; a bad one has already set usage_error.
        if (judge_window_id(name, text, "window id"))
            options.place = demo_place::foreign_window;
    }

    void read_display(const char* inline_value)
    {
        const char* text = value("--display", inline_value);
        if (text == nullptr)
            return;
        // "all" gives every_monitor, which is 0; numbers start at 1, so "--display 0" is out of
        // range.
        if (same(text, "all")) {
            options.monitor = every_monitor;
            return;
        }
        long long n = 0;
        switch (read_number(text, 1, max_monitor_number, n)) {
        case number_reading::ok:
            options.monitor = static_cast<int>(n);
            return;
        case number_reading::not_a_number:
            fail("'--display': '%s' is not a monitor number or 'all'", text);
            return;
        case number_reading::out_of_range:
            fail("'--display': %s is out of range (monitors are numbered from 1)", text);
            return;
        }
    }

    // A screensaver's argument (s, p, c, with '/' or '-', in any case); false
    // when the word is none of them.
    bool read_screensaver_word(const char* word)
    {
        // The word needs a '/' or '-' and at least one more character.
        if ((word[0] != '/' && word[0] != '-') || word[1] == '\0')
            return false;
        const char letter = lower(word[1]);
        const char* rest = word + 2;
        // Only an exact /s or -s counts; "/s:x" matches nothing here and is ignored.
        if (letter == 's' && *rest == '\0') {
            options.screensaver = true;
            options.loop = true;
            options.end_on_input = true;
            options.place = demo_place::full_screen;
            options.monitor = every_monitor;
            options.windowed = false;
            return true;
        }
        // Anything after "c:" is not read.
        if (letter == 'c' && (*rest == '\0' || *rest == ':')) {
            options.action = demo_action::settings_box;
            return true;
        }
        if (letter == 'p' && (*rest == '\0' || *rest == ':')) {
            // The handle comes after ':' in the same word, or else is the next word, with the word
            // as written quoted in any message.
            const char* text = *rest == ':' ? rest + 1 : value(word, nullptr);
            // True even on failure: the word is consumed and fail has already set usage_error.
            if (text == nullptr)
                return true;
            if (!judge_window_id(word, text, "window handle"))
                return true;
            options.screensaver = true;
            options.loop = true;
            options.place = demo_place::foreign_window;
            return true;
        }
        return false;
    }
};
} // namespace

demo_options read_demo_options(int argc, const char* const* argv, const char* xscreensaver_window, char* message,
                               std::size_t message_size, window_naming naming)
{
    const bool x_windows = naming == window_naming::x_window_ids;
    // Cleared so that the message is empty whenever no failure is reported.
    if (message_size > 0)
        message[0] = '\0';
    // Scanned before anything is judged, so help and version answer even when other values are
    // bad.
    for (int i = 1; i < argc; ++i) {
        if (same(argv[i], "--help") || same(argv[i], "-h"))
            return demo_options{demo_action::help};
        if (same(argv[i], "--version"))
            return demo_options{demo_action::version};
    }
    reader r{argc, argv, 0, message, message_size, {}};
    // With argc 0 there is no argv[0], and the program is not taken for a screensaver.
    const bool as_screensaver = named_as_screensaver(argc > 0 ? argv[0] : nullptr);
    const char* window_given = nullptr; // the option as written
    const char* root_given = nullptr;
    bool loop_given = false;
    // Stops at the first failure, so the message names the first bad value.
    for (r.at = 1; r.at < argc && r.options.action == demo_action::play; ++r.at) {
        const char* word = argv[r.at];
        // Only words starting with "--" are split at '=', so "-window-id=5" matches no option.
        const char* equals = std::strncmp(word, "--", 2) == 0 ? std::strchr(word, '=') : nullptr;
        const std::size_t name_length = equals != nullptr ? static_cast<std::size_t>(equals - word) : std::strlen(word);
        const char* inline_value = equals != nullptr ? equals + 1 : nullptr;
        // Compares the part before '=', so "--fps=30" matches "--fps" but "--fpsx" does not.
        auto is = [&](const char* name) {
            return std::strlen(name) == name_length && std::strncmp(word, name, name_length) == 0;
        };
        if (is("--fps")) {
            r.read_fps(inline_value);
        } else if (is("--loop")) {
            r.read_loop(inline_value);
            loop_given = true;
        } else if (!x_windows &&
                   (is("--root") || same(word, "-root") || is("--window-id") || same(word, "-window-id"))) {
            r.fail("unknown option '%s'", word);
        } else if (is("--display")) {
            r.read_display(inline_value);
        } else if (is("--window") && inline_value == nullptr) {
            r.options.windowed = true;
        } else if (is("--root") || same(word, "-root")) {
            root_given = is("--root") ? "--root" : "-root";
        } else if (is("--window-id") || same(word, "-window-id")) {
            window_given = is("--window-id") ? "--window-id" : "-window-id";
            r.read_window(window_given, inline_value);
        } else if (as_screensaver && r.read_screensaver_word(word)) {
            // /s and /p set loop, which then counts as given; /c leaves loop_given as it was.
            loop_given = loop_given || r.options.loop;
        }
    }
    demo_options& o = r.options;
    if (o.action != demo_action::play)
        return o;
    if (root_given != nullptr && window_given != nullptr) {
        r.fail("'%s' and '%s' cannot be given together: draw on the root window or into one window", root_given,
               window_given);
        return o;
    }
    // --root changes only a full_screen place, so a /p handle keeps foreign_window.
    if (root_given != nullptr && o.place == demo_place::full_screen)
        o.place = demo_place::root_window;
    // Only a .scr started with no argument at all opens the settings box; any argument, even an
    // ignored one, means play.
    if (as_screensaver && argc <= 1) {
        o.action = demo_action::settings_box;
        return o;
    }
    // Used only with X naming, when the variable is non-empty, no --window-id was given and no
    // window was named by /p.
    if (x_windows && window_given == nullptr && xscreensaver_window != nullptr && *xscreensaver_window != '\0' &&
        o.place != demo_place::foreign_window) {
        // A bad value is reported with the name unquoted, e.g. "XSCREENSAVER_WINDOW: 'abc' is not
        // a window id".
        if (!r.judge_window_id("XSCREENSAVER_WINDOW", xscreensaver_window, "window id"))
            return o;
        o.place = demo_place::foreign_window;
        o.screensaver = true;
    }
    // The root window and another program's window always loop; loop_seconds stays 10 unless
    // --loop gave seconds.
    if (o.place != demo_place::full_screen && !loop_given)
        o.loop = true;
    return o;
}
