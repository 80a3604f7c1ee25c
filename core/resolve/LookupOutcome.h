#pragma once

#include <cstdint>

// What one lookup gave, kept beside each result row. The values are those of the
// list's outcome role: new ones go at the end.
enum class LookupOutcome : std::uint8_t {
    NameFound,    // the resolver gave a host name
    NoName,       // no name registered: NXDOMAIN, no PTR, or an answer the resolver rejects
    NotAnswered,  // every try timed out or failed temporarily
    NotAnAddress, // the text is no address: nothing was asked
    // Reasked, the resolver failed at once again (SERVFAIL): it could not
    // reach the name servers of the address's zone
    ServerFailure,
    // A name was found, but a forward lookup of it did not give back the
    // address (asked only when names are to be confirmed)
    NameUnconfirmed,
    // The batch was stopped while the lookup waited for its answer, and a later
    // line's answer had come: the row keeps its place, without a name
    Stopped
};
