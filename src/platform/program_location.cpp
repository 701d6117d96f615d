/*
 * Passes the program's folder, or nullptr when unknown, to the asset folder search.
 */
#include "platform/program_location.h"

void find_asset_folder(const char* argv0, asset_folder_search& search)
{
    char folder[asset_folder_bytes];
    search_asset_folders(program_folder(argv0, folder, sizeof folder) ? folder : nullptr, search);
}
