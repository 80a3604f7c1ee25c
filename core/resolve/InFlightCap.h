#pragma once

#include <cstddef>

// The largest cap on lookups in flight that a batch takes (--max-in-flight),
// and so the largest window of the system engine.
constexpr std::size_t MaxInFlight = 4096;
