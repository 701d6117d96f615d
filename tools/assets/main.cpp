// afterglow-assets: turns the PNG sources of the demo's artwork into the raw
// asset files it reads ("pack"), raw asset files back into PNGs ("unpack"),
// and lists the files ("list"). A command returns its status; a stop signal
// ends the run here, with every temporary removed.
#include "commands.h"
#include "options.h"
#include "posix/file_set.h"
#include "report.h"
#include "stop_signals.h"
#include "tool_start.h"

namespace {
// Runs the command the options name and returns its status.
int run(const assets_options& options)
{
    switch (options.what) {
    case command::help:
        return print_help();
    case command::version:
        return print_version();
    case command::list:
        list();
        return finish_standard_output();
    case command::pack:
        return pack(options.from, options.to);
    case command::unpack:
        return unpack(options.from, options.to);
    }
    return status_usage;
}
} // namespace

int main(int argc, char** argv)
{
    tool_start("afterglow-assets");
    assets_options options;
    if (const int parsed = parse_options(argc, argv, options); parsed != status_ok)
        return parsed;
    install_stop_signals();

    const int status = run(options);
    if (stop_requested) {
        discard_staged_files();
        report("interrupted; no partly written file is left");
        die_of_signal(stop_requested);
    }
    return status;
}
