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
    // `copyWhileFirstWaits`: the ask is a copy of one still unanswered;
    // `quickFirstAsk`: the lookup's first ask, ended within a few quick
    // answer times.
    Judgement judge(AskEnd end, bool copyWhileFirstWaits, bool quickFirstAsk = false);
    // Whether most of the recent asks ended in silence: then nothing is asked
    // early, since a copy would only wait as long.
    bool mostSilent() const { return m_silent * 2 > m_count; }
    // Whether most of the recent quick first asks ended in SERVFAIL: the
    // resolver's own failure (an upstream it marked dead answers everything
    // so), not dead zones, whose first SERVFAIL comes after the resolver's
    // own timeout, nor their second asks, which may be all that is left at a
    // batch's end.
    bool resolverFails() const { return m_failedFirst * 2 > m_firstCount; }

private:
    // The last 64 asks that ended, newest first: set for silence, and for SERVFAIL.
    std::bitset<64> m_recent;
    std::bitset<64> m_recentFailed;
    // The last 64 quick first asks that ended: set for SERVFAIL.
    std::bitset<64> m_recentFirst;
    std::size_t m_failedFirst = 0;
    std::size_t m_firstCount = 0;
    std::size_t m_silent = 0;
    std::size_t m_failed = 0;
    std::size_t m_count = 0;
    void remember(bool silent, bool failed);
    void rememberFirst(bool failed);
};
