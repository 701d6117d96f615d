// Checks of the outputs a command line names, made on the files as they
// stand before anything is written: outputs that would overwrite each
// other or what the run reads are refused as bad usage.
#pragma once

// Returns status_ok, or status_usage after reporting the first of these:
// - --raw or --video naming a terminal (/dev/tty, /dev/stdout on one), as
//   --raw - is refused there;
// - text on standard output (--checksums, --bench, --raw -) and a file that
//   standard output already writes to;
// - --raw and --video naming one file, by where their names lead (the same
//   folder, however it is written and whether or not it exists yet, and the
//   same name in it) or as one existing file (two names of one file);
//   character devices such as /dev/null may take both;
// - --raw or --video naming one of the frames --png writes (frames --from
//   to --to in its folder, found as it will be made: "./p", "$PWD/p" and
//   "x/../p" are one folder, and on Windows "p." and "p " too);
// - --raw or --video naming one of the asset files the run reads.
int check_output_files();
