#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>

// Judges how one ask of the DNS engine ended, from what the resolver said. The
// engine's window (DnsWindow) hears only these judgements.
enum class AskEnd : std::uint8_t {
    Answer,   // NOERROR (with or without PTR records) or NXDOMAIN: a firm answer
    ServFail, // SERVFAIL (or NOTIMP): the resolver could not answer
    Refused,  // REFUSED: the resolver will not answer now
    Timeout,  // nothing by the deadline (or the server's port closed)
};

enum class Judgement : std::uint8_t {
    Answered,      // a firm answer
    Refused,       // load: a forwarder's limit
    Dropped,       // load: the resolver dropped a query that a copy of it found
    ServerFailure, // the address's own: its zone's servers could not be reached
    Silent,        // the address's own: no answer, while others are answered
    SilentOfMost,  // no answer, and most recent asks got none either
};

class DnsJudge
{
public:
    // `copyWhileFirstWaits`: the ask is a copy of one still unanswered.
    Judgement judge(AskEnd end, bool copyWhileFirstWaits);
    // Whether most of the recent asks ended in silence: then nothing is asked
    // early, since a copy would only wait as long.
    bool mostSilent() const { return m_silent * 2 > m_count; }
    // Whether most of the recent asks ended in SERVFAIL: the resolver's own
    // failure (an upstream it marked dead), not the addresses' zones.
    bool mostServerFailures() const { return m_failed * 2 > m_count; }

private:
    // The last 64 asks that ended, newest first: set for silence, and for SERVFAIL.
    std::bitset<64> m_recent;
    std::bitset<64> m_recentFailed;
    std::size_t m_silent = 0;
    std::size_t m_failed = 0;
    std::size_t m_count = 0;
    void remember(bool silent, bool failed);
};
