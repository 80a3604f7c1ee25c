#pragma once

#include "BatchDriver.h"
#include "BatchTally.h"

#include <QElapsedTimer>
#include <QString>

class QWidget;

// What a batch tells about itself in the progress bar's tooltip and accessible
// description: the count of lookups ended so far, the pace, the time left and
// the line that rows wait for while it runs, and the figures of its rows when
// it ends.
class BatchProgress
{
public:
    using Unit = BatchUnit;
    using Tally = BatchTally;

    // Starts the clock.
    explicit BatchProgress(QWidget& bar, Unit unit = Unit::Lines);

    // While the lines of the file are counted.
    void counting(long long lines);
    void stoppedCounting(long long lines);
    // The lookups start: `total` rows to come.
    void start(long long total);
    // The lines (or addresses) whose lookups have ended, and the one that the
    // next row waits for; shown at most a few times a second.
    void update(const BatchStanding& standing);
    // The batch ended, or was stopped, after `done` rows.
    void finish(long long done, bool stopped, const Tally& tally);

private:
    bool due();
    void show(const QString& text);

    QWidget& m_bar;
    const Unit m_unit;
    QElapsedTimer m_clock;
    qint64 m_shownAt = -1;
    long long m_total = 0;
    BatchPace m_pace;
};
