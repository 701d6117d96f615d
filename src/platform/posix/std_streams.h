// Standard input, output and error as every program here expects them.
#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file, socket or display connection opened later takes its number and
// receives text meant for a standard stream. Called first thing in main.
void open_missing_standard_streams();
