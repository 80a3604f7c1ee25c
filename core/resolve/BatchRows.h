#pragma once

#include "InetAddress.h"
#include "LookupRow.h"

#include <QByteArray>
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

// A batch's rows between submission and their return, on the caller's thread
// alone: they come back in submission order, and each distinct address (by
// value, in any spelling) is asked once, its later lines waiting for that
// answer. Memory stays bounded on huge files: at most MaxAhead lines are read
// ahead of the one returned next, and the answers of the MaxRemembered most
// recent distinct addresses are kept (an address seen again after that is
// asked again).
class BatchRows
{
public:
    // Addresses read ahead of the one returned next. Far enough that lines
    // behind a silent one keep being asked during its timeout.
    static constexpr std::size_t MaxAhead = 12288;
    // Answers of distinct addresses kept for later lines of the batch; beyond
    // it the oldest are forgotten.
    static constexpr std::size_t MaxRemembered = 65536;

    // A lookup that a new line needs: its address, and the line (by its number
    // in the batch) whose row waits for it first.
    struct Lookup
    {
        InetAddress address;
        std::size_t firstLine = 0;
    };

    // Adds a line; its lookup when its address is to be asked, none when the
    // text is no address or the address is asked (or answered) already.
    std::optional<Lookup> add(const QByteArray& lineText);
    // The answer for `address` goes to every line waiting for it.
    void complete(const InetAddress& address, LookupAnswer answer);

    // Whether the next row is still waiting for its answer.
    bool frontWaits() const { return !m_lines.empty() && !m_lines.front().done; }
    // The line whose lookup the next row waits for.
    std::size_t frontLookupLine() const { return m_lines.front().lookupLine; }
    // The next row, once it has its answer.
    std::optional<LookupRow> takeFront();
    // The next row that a stop keeps: once it has its answer, or Stopped while
    // a later line's answer has come.
    std::optional<LookupRow> takeKnown();

    // The next row that waits: its line's number in the batch (from 0), its
    // address, and since when its lookup is asked.
    struct Waiting
    {
        std::size_t line = 0;
        QByteArray address;
        std::chrono::steady_clock::time_point since;
    };
    std::optional<Waiting> frontWaiting() const;

    // Rows added and not yet taken.
    std::size_t pending() const { return m_lines.size(); }
    // Rows added and not yet taken whose lookups have ended.
    std::size_t donePending() const { return m_donePending; }
    // How many more lines are worth adding now.
    std::size_t wanted() const { return MaxAhead - std::min(MaxAhead, m_lines.size()); }

private:
    struct Line
    {
        LookupRow row;
        bool done = false;
        // The line whose lookup this one gets its answer from.
        std::size_t lookupLine = 0;
        // When the line was added.
        std::chrono::steady_clock::time_point added;
    };
    struct Entry
    {
        bool done = false;
        LookupAnswer answer;
        // Lines still waiting for the lookup.
        std::vector<std::size_t> waiting;
    };

    Line& line(std::size_t sequence) { return m_lines[sequence - m_firstPending]; }
    void markAnswered(Line& done, std::size_t sequence, const LookupAnswer& answer);
    LookupRow popFront();

    std::deque<Line> m_lines;
    // The number of the line at the front.
    std::size_t m_firstPending = 0;
    std::size_t m_donePending = 0;
    // One past the number of the last line that got an answer; 0: none yet.
    std::size_t m_answeredEnd = 0;
    std::unordered_map<InetAddress, Entry, InetAddressHash> m_entries;
    // Answered addresses, oldest first, to forget beyond MaxRemembered.
    std::deque<InetAddress> m_answeredOrder;
};
