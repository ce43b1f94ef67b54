#pragma once
// Internal helpers for the last-error pair.
#include "engine/gil/gil_image.h"

namespace gil {
// Sets flag 1 and the message, prints it, returns 1.
int fail(const char* message);
// Sets flag 0 and "", returns 0.
int ok();
} // namespace gil
