#pragma once

#include <cstdint>

namespace platform
{
// Wall-clock time since 1970-01-01 00:00 UTC: whole seconds times 1000 plus the milliseconds.
std::int64_t wallClockMilliseconds();
} // namespace platform
