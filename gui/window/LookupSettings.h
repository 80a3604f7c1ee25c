#pragma once

#include "ResolverChoice.h"

// How the window's batches ask, as File > Resolver and File > Thorough set it,
// kept in Varnelo's settings for the next run.
struct LookupSettings
{
    Resolver resolver = Resolver::Auto;
    bool thorough = false;
};

// The settings of the last run; the defaults where none (or an unknown value) is kept.
LookupSettings LoadLookupSettings();
void SaveLookupSettings(const LookupSettings& settings);
