// Checks of the outputs a command line names, made on the files as they
// stand before anything is written: outputs that would overwrite each
// other or what the run reads are refused as bad usage.
#pragma once

// Returns status_ok, or status_usage after reporting two outputs that name
// one file: text on standard output (--checksums, --bench) and a file that
// standard output already writes to.
int check_output_files();
