/*
 * Parses the assets tool's command line with getopt_long into an assets_options, and prints the
 * help and version texts. print_help fills its text from the artworks and asset_files tables and
 * the fire constants, so the sizes, rows and byte counts it quotes follow the code. Both print
 * functions end with finish_standard_output and return its status. parse_options returns as soon
 * as it meets a help or version option; otherwise it records the folders and then requires exactly
 * one command word.
 */
#include "tools/assets/options.h"

#include <cerrno>
#include <cstdio>

#include <getopt.h>

#include "tools/assets/artwork.h"
#include "effects/fire.h"
#include "tools/common/png_io.h"
#include "tools/common/report.h"
#include "screen/screen.h"
#include "tools/common/tool_start.h"

namespace {
// The rows the fire burns in and the rows a mask is read for (0 = top).
constexpr int fire_top_row = fire_sweep_first / row_bytes;
// The fire's last row is the one just above spark_row.
constexpr int fire_bottom_row = spark_row - 1;
// fire_mask_last is a byte offset in the fire buffer, so dividing by row_bytes turns it into a row
// number.
constexpr int mask_rows = fire_mask_last / row_bytes;
// The help text prints png_file_limit >> 20, which would silently drop any remainder below a whole
// MiB.
static_assert(png_file_limit % (1u << 20) == 0, "the help text gives the limit in MiB");

// Long options' values above any character, so that an error about one is
// told from an error about a short option.
enum long_option { opt_from = 256, opt_to, opt_help, opt_version };
} // namespace

int print_help()
{
    const char* p = program_name;
    // The three tables are indexed alike: 0 is the end picture, 1 the logo and its mask, and 2 the
    // spark.
    const artwork& end = artworks[0];
    const artwork& logo = artworks[1];
    const artwork& spark = artworks[2];
    const char* end_raw = asset_files[0].name;
    const char* mask_raw = asset_files[1].name;
    const char* spark_raw = asset_files[2].name;
    // The arguments must follow the order of the %s fields: pack lists the PNG names first and the
    // raw names second, and unpack lists them the other way round.
    std::printf("Usage: %s pack [--from DIR] [--to DIR]\n"
                "  or:  %s unpack [--from DIR] [--to DIR]\n"
                "  or:  %s list\n"
                "Converts the artwork of afterglow between PNG pictures and the raw files\n"
                "the demo reads.\n"
                "\n"
                "Commands:\n"
                "  pack     reads %s, %s and %s from --from and writes\n"
                "           %s, %s and %s into --to\n"
                "  unpack   reads %s, %s and %s from --from and\n"
                "           writes %s, %s and %s into --to\n"
                "  list     prints a line for each raw file: its name, the bytes the demo\n"
                "           reads from it, its PNG picture and the picture's width and height\n",
                p, p, p, end.png, logo.png, spark.png, end_raw, mask_raw, spark_raw, end_raw, mask_raw, spark_raw,
                end.png, logo.png, spark.png);
    // The sprite's byte count is width times height times pixel_bytes; for example, 16 x 16 pixels
    // at 3 bytes each would print 768. The raw file's full size comes from asset_files[2].bytes,
    // formatted by grouped.
    std::printf("\n"
                "The pictures:\n"
                "  %s    %d x %d, shown as it is from the end of the demo on.\n"
                "  %s   %d x %d, the logo mask over the fire, which burns in rows\n"
                "             %d..%d (0 = top). A colour channel at 255 blanks that\n"
                "             channel of the fire: white blanks the whole pixel, cyan\n"
                "             (0,255,255) keeps only the red of the flames, black keeps all.\n"
                "             Only the first %d rows are used.\n"
                "  %s  %d x %d, the spark stamped into the bottom of the fire; black\n"
                "             pixels are transparent. %s is %s bytes: the\n"
                "             sprite's %d bytes, then zeros.\n",
                end.png, end.width, end.height, logo.png, logo.width, logo.height, fire_top_row, fire_bottom_row,
                mask_rows, spark.png, spark.width, spark.height, spark_raw, grouped(asset_files[2].bytes).c_str(),
                spark.width * spark.height * pixel_bytes);
    // The shift turns bytes into MiB, and the cast matches %u.
    std::printf("\n"
                "A raw file holds each pixel as blue, green, red bytes, rows top to bottom.\n"
                "Any PNG colour type and bit depth is read, interlaced or not: grey and\n"
                "palette pictures give their colours, 16-bit channels are rounded to the\n"
                "nearest 8-bit value, and transparent pixels (alpha or a transparent\n"
                "colour) count as composed over black. A PNG file may have at most\n"
                "%u MiB. Every output file is written whole under a temporary name and\n"
                "then renamed, so a failure, a full disk or an interrupt never leaves a\n"
                "partly written file. pack writes nothing unless all three pictures are\n"
                "good and all three raw files could be written, puts the old files back\n"
                "if one cannot be put in place, and keeps the permissions of the files it\n"
                "replaces. A second run writing into the same folder waits for the first.\n"
                "\n"
                "Options:\n"
                "  --from DIR   folder to read from (default: the current folder)\n"
                "  --to DIR     folder to write into (default: the current folder), created\n"
                "               if missing; files there of the same names are replaced\n"
                "  -h, --help   show this help and exit\n"
                "  --version    show the version and exit\n"
                "\n"
                "Exit status: 0 done, 1 a file could not be read or written or is not a\n"
                "usable picture, 2 wrong usage. A run stopped by a signal removes its\n"
                "temporaries and ends by that signal. Warnings and errors go to standard\n"
                "error.\n",
                static_cast<unsigned>(png_file_limit >> 20));
    // Any printf failure above only shows up here, so this status is the function's result.
    return finish_standard_output();
}

int print_version()
{
    std::printf("%s %s\n", program_name, AFTERGLOW_VERSION);
    return finish_standard_output();
}

int finish_standard_output()
{
    // If standard output was closed at the start, fflush could report success while writing into
    // an unrelated descriptor, so this case is checked first.
    if (standard_output_was_closed()) {
        report("cannot write standard output: it is closed");
        return status_failed;
    }
    // ferror also catches failures from the earlier printf calls, even when this final flush
    // succeeds.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        report_error(errno, "cannot write standard output");
        return status_failed;
    }
    return status_ok;
}

int parse_options(int argc, char** argv, assets_options& options)
{
    // Each long option carries a value from 256 up, so it can never collide with 'h' or with an
    // unknown short option.
    static const option long_options[] = {
        {"from", required_argument, nullptr, opt_from},
        {"to", required_argument, nullptr, opt_to},
        {"help", no_argument, nullptr, opt_help},
        {"version", no_argument, nullptr, opt_version},
        {nullptr, 0, nullptr, 0},
    };
    // This silences getopt's own messages, so every complaint goes through usage_error.
    opterr = 0;
    const char* folder_option = nullptr; // the first --from or --to, as typed
    for (;;) {
        // The leading ':' makes getopt_long return ':' instead of '?' when an option's value is
        // missing, which lets case ':' word that error separately.
        const int c = getopt_long(argc, argv, ":h", long_options, nullptr);
        if (c == -1)
            break;
        // The option as typed: "--to=" or "--to" followed by its value.
        const char* typed = optind >= 2 && optarg != nullptr && optarg == argv[optind - 1] ? argv[optind - 2]
                                                                                           : argv[optind - 1];
        switch (c) {
        case 'h':
        // Help wins at once: anything later on the line is left unchecked.
        case opt_help:
            options.what = command::help;
            return status_ok;
        case opt_version:
            options.what = command::version;
            return status_ok;
        case opt_from:
        case opt_to:
            // "--to=" yields an empty optarg that points inside "--to=", so the message quotes
            // "--to="; "--to ''" yields optarg == argv[optind-1], so the message quotes "--to".
            if (*optarg == '\0')
                return usage_error("option '%s' needs a folder", typed);
            (c == opt_from ? options.from : options.to) = optarg;
            // Only the first folder option is remembered; it names the offending option if the
            // command turns out to be list.
            if (folder_option == nullptr)
                folder_option = c == opt_from ? "--from" : "--to";
            break;
        // getopt_long has already moved past the option that lacks its value, so argv[optind - 1]
        // is that option.
        case ':':
            return usage_error("option '%s' needs a folder", argv[optind - 1]);
        default:
            // A long option given a value it does not take, such as "--help=x", leaves its own
            // value (256 or more) in optopt.
            if (optopt >= opt_from)
                return usage_error("option '%s' takes no value", argv[optind - 1]);
            // An unknown short option such as "-x" leaves its character in optopt, while an
            // unknown long option leaves 0; in that case the whole word is quoted.
            if (optopt != 0)
                return usage_error("unknown option '-%c'", optopt);
            return usage_error("unknown option '%s'", argv[optind - 1]);
        }
    }
    // No operand is left after the options.
    if (optind >= argc)
        return usage_error("no command given: pack, unpack or list");
    const std::string word = argv[optind];
    // Only one operand is allowed; in "pack extra", "extra" is rejected.
    if (optind + 1 < argc)
        return usage_error("unexpected argument '%s'", argv[optind + 1]);
    if (word == "pack")
        options.what = command::pack;
    else if (word == "unpack")
        options.what = command::unpack;
    else if (word == "list")
        options.what = command::list;
    else
        return usage_error("unknown command '%s' (pack, unpack or list)", word.c_str());
    // list reads and writes no folder.
    if (options.what == command::list && folder_option != nullptr)
        return usage_error("unknown option '%s' for 'list', which takes none", folder_option);
    return status_ok;
}
