#pragma once

#include "LookupOutcome.h"

#include <QElapsedTimer>
#include <QString>
#include <deque>

class QWidget;

// What a batch tells about itself in the progress bar's tooltip and accessible
// description: the count so far, the pace and the time left while it runs, and
// the figures of its rows when it ends.
class BatchProgress
{
public:
    enum class Unit { Lines, Addresses };
    // How the rows of a batch ended, counted as they are listed.
    struct Tally
    {
        long long names = 0;
        long long withoutName = 0;
        long long notAnswered = 0;
        long long notAddresses = 0;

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
            }
        }
    };

    // Starts the clock.
    explicit BatchProgress(QWidget& bar, Unit unit = Unit::Lines);

    // While the lines of the file are counted.
    void counting(long long lines);
    void stoppedCounting(long long lines);
    // The lookups start: `total` rows to come.
    void start(long long total);
    // `done` of the total are listed; shown at most a few times a second.
    void update(long long done);
    // The batch ended, or was stopped, after `done` rows.
    void finish(long long done, bool stopped, const Tally& tally);

    // The texts, apart for testing.
    static QString runningText(Unit unit, long long done, long long total, double perSecond);
    static QString endText(Unit unit, long long done, long long total, bool stopped, double seconds,
                           const Tally& tally);

private:
    bool due();
    void show(const QString& text);

    QWidget& m_bar;
    const Unit m_unit;
    QElapsedTimer m_clock;
    qint64 m_shownAt = -1;
    long long m_total = 0;
    // Recent (milliseconds, rows done) samples, for the pace of the last seconds.
    std::deque<std::pair<qint64, long long>> m_samples;
};
