#pragma once

#include "LookupOutcome.h"

#include <QElapsedTimer>
#include <QString>
#include <deque>
#include <utility>

// What a batch tells about itself: the count so far, the pace and the time left
// while it runs, and the figures of its rows when it ends. The window shows these
// texts in its progress bar's tooltip, the command line on standard error.

// What a batch counts: the lines of its input, or the addresses it asks again.
enum class BatchUnit { Lines, Addresses };

// The words that batch texts count in, each with its singular and its plural.
enum class BatchWord {
    Line,
    Address,
    Name,
    Unconfirmed,
    WithoutName,
    NotAnswered,
    ServerFailure,
    NotAnAddress,
    Stopped,
    Row,
};

// How the rows of a batch ended, counted as they are given.
struct BatchTally
{
    long long names = 0;
    long long withoutName = 0;
    long long notAnswered = 0;
    long long notAddresses = 0;
    long long serverFailures = 0;
    long long unconfirmed = 0;
    long long stopped = 0;

    void count(LookupOutcome outcome)
    {
        switch (outcome) {
        case LookupOutcome::NameFound:
            ++names;
            break;
        case LookupOutcome::NoName:
            ++withoutName;
            break;
        case LookupOutcome::NotAnswered:
            ++notAnswered;
            break;
        case LookupOutcome::NotAnAddress:
            ++notAddresses;
            break;
        case LookupOutcome::ServerFailure:
            ++serverFailures;
            break;
        case LookupOutcome::NameUnconfirmed:
            ++unconfirmed;
            break;
        case LookupOutcome::Stopped:
            ++stopped;
            break;
        }
    }
};

namespace BatchTexts {
// 12,345: English digit grouping whatever the locale.
QString number(long long value);
// The one rule for every count: the singular for exactly 1, else the plural
// ("line" for 1, "lines" for 0 or 2).
QString word(BatchWord what, long long count);
// The count and its word: "1 line", "0 lines", "1,000 lines".
QString counted(long long count, BatchWord what);
// The word that counts a batch's unit.
BatchWord unitWord(BatchUnit unit);
// A rate in the plural, as units go: "3,400 lines/s", "0.5 lines/s".
QString perSecond(double rate, BatchWord what);
// 3,400 rather than 3,417: two significant digits from 100 on.
QString pace(double perSecond);
// "about 5 s left", "about 3 min left"...
QString timeLeft(double seconds);
// "4.2 s", "1 min 5 s", "2 h 10 min".
QString duration(double seconds);
// "120 of 1,000 lines · 3,400 lines/s · about 1 s left"; `perSecond` below 0
// while the pace is not known yet.
QString running(BatchUnit unit, long long done, long long total, double perSecond);
// Lines of a stream whose total is not counted: "120 lines · 40 % done · 3,400
// lines/s · about 1 s left". `part` of the input done (below 0: not known, a
// pipe) and `perSecond` (below 0: not known yet); the time left from `part` and
// the `seconds` since the start.
QString written(long long lines, double part, double perSecond, double seconds);
// "1,000 lines in 4.2 s: 900 names, 50 without a name, 30 not answered, 20 not
// addresses", with "2 server failures" after "not answered" only when there are
// any, and "1 stopped" at the end only when a stop left rows waiting; a stopped
// batch starts "Stopped after 120 of 1,000 lines" (or "Stopped after 120 lines"
// when `total` is below 0: not known).
QString end(BatchUnit unit, long long done, long long total, bool stopped, double seconds,
            const BatchTally& tally);
// While the next row has waited a second or more for its line's answer: "line
// 1 (192.0.2.7) waits for its answer: 3 s" (addresses asked again: "192.0.2.7
// waits for its answer: 3 s"); else empty. `line` counts from 1, 0: none waits.
QString waiting(BatchUnit unit, long long line, const QByteArray& address, double seconds);
} // namespace BatchTexts

// The pace of a batch over its last seconds.
class BatchPace
{
public:
    // Starts the clock: `done` rows so far.
    explicit BatchPace(long long done = 0);
    // Rows a second over the last ten seconds, with `done` rows now; below 0
    // until a second has been measured.
    double perSecond(long long done);
    // Seconds since the start.
    double seconds() const;

private:
    QElapsedTimer m_clock;
    // Recent (milliseconds, rows done) samples.
    std::deque<std::pair<qint64, long long>> m_samples;
};
