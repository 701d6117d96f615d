/*
 * Holds the output index last passed to select_output, 0 until then.
 */
#include "platform/sdl/output_slot.h"

namespace {
int selected = 0;
} // namespace

void select_output(int output)
{
    selected = output;
}

int selected_output()
{
    return selected;
}
