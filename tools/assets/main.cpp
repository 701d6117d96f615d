// afterglow-assets: turns the PNG sources of the demo's artwork into the raw
// asset files it reads ("pack"), raw asset files back into PNGs ("unpack"),
// and lists the files ("list").
#include "commands.h"
#include "options.h"
#include "platform/posix/std_streams.h"
#include "posix/stop_signals.h"
#include "report.h"

int main(int argc, char** argv)
{
    open_missing_standard_streams();
    install_stop_signals();

    assets_options options;
    if (!parse_options(argc, argv, options))
        return status_usage;
    switch (options.what) {
    case command::help:
        print_help();
        return finish_standard_output();
    case command::version:
        print_version();
        return finish_standard_output();
    case command::list:
        list();
        return finish_standard_output();
    case command::pack:
        return pack(options.from, options.to);
    case command::unpack:
        return unpack(options.from, options.to);
    case command::none:
        break;
    }
    return status_usage;
}
