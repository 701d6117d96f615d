// afterglow-assets: turns the PNG sources of the demo's artwork into the raw
// asset files it reads ("pack"), raw asset files back into PNGs ("unpack"),
// and lists the files ("list"). A command returns its status; a stop signal
// ends the run here, with every temporary removed.
#include <new>

#include "tools/assets/commands.h"
#include "tools/assets/options.h"
#include "tools/assets/file_set.h"
#include "tools/common/report.h"
#include "platform/stop.h"
#include "tools/common/tool_start.h"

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
    tool_start("afterglow-assets", argc, argv);
    assets_options options;
    if (const int parsed = parse_options(argc, argv, options); parsed != status_ok)
        return parsed;
    catch_stop_requests(tool_stops);

    int status = status_failed;
    // The pictures and file names take memory, before any file is put in
    // place (pack puts all three at once, unpack each picture once made):
    // when it runs out, the temporaries go and the files in place stay.
    try {
        status = run(options);
    } catch (const std::bad_alloc&) {
        discard_staged_files();
        remove_new_target_folder();
        report("out of memory");
        return status_failed;
    }
    if (stop_requested()) {
        discard_staged_files();
        report("interrupted; no partly written file is left");
        die_of_signal(received_stop_signal());
    }
    return status;
}
