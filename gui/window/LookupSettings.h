#pragma once

#include "BatchLookup.h"
#include "ResolverChoice.h"

#include <QString>

// How the window's batches and single lookups ask, as File > Resolver, File >
// Thorough and File > Options set it, kept in Varnelo's settings for the next
// run. Each setting is one of varnelo-cli's options.
struct LookupSettings
{
    Resolver resolver = Resolver::Auto; // --resolver
    bool thorough = false;              // --thorough
    // The DNS server as typed (-s); empty: the system's resolver (resolv.conf).
    QString server;
    // At most this many lookups at once (-j); 0: as many as the resolver answers well.
    std::size_t maxInFlight = 0;
    bool confirmNames = false; // -c
    bool allNames = false;     // -a
    bool ranges = false;       // -r

    bool operator==(const LookupSettings&) const = default;
};

// The settings of the last run; the defaults where none (or an unknown value) is kept.
LookupSettings LoadLookupSettings();
void SaveLookupSettings(const LookupSettings& settings);

// The batch engine's options for these settings, as varnelo-cli sets them from
// its own; a server that is no address is left out (the dialog refuses one).
BatchLookup::Options LookupOptions(const LookupSettings& settings);

// "Options: server 127.0.0.1, confirm names": the settings that differ from the
// defaults; empty when none does.
QString OptionsText(const LookupSettings& settings);
