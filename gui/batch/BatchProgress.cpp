#include "BatchProgress.h"

#include <QWidget>

namespace {
// Texts change at most this often, so that updating them costs nothing.
constexpr qint64 ShowInterval = 250;
} // namespace

BatchProgress::BatchProgress(QWidget& bar, Unit unit) : m_bar(bar), m_unit(unit)
{
    m_clock.start();
}

bool BatchProgress::due()
{
    const qint64 now = m_clock.elapsed();
    if (m_shownAt >= 0 && now - m_shownAt < ShowInterval)
        return false;
    m_shownAt = now;
    return true;
}

void BatchProgress::show(const QString& text)
{
    m_bar.setToolTip(text);
    m_bar.setAccessibleDescription(text);
}

void BatchProgress::counting(long long lines)
{
    if (due())
        show(QStringLiteral("Counting lines: %1").arg(BatchTexts::number(lines)));
}

void BatchProgress::stoppedCounting(long long lines)
{
    show(QStringLiteral("Stopped while counting lines, after ") +
         BatchTexts::counted(lines, BatchWord::Line));
}

void BatchProgress::start(long long total)
{
    m_total = total;
    m_pace = BatchPace();
    m_shownAt = -1;
    update(BatchStanding());
}

void BatchProgress::update(const BatchStanding& standing)
{
    if (!due())
        return;
    QString text =
        BatchTexts::running(m_unit, standing.ended, m_total, m_pace.perSecond(standing.ended));
    const QString waiting = BatchTexts::waiting(m_unit, standing.waitingLine,
                                                standing.waitingAddress, standing.waitedSeconds);
    if (!waiting.isEmpty())
        text += QStringLiteral(" · ") + waiting;
    show(text);
}

void BatchProgress::finish(long long done, bool stopped, const Tally& tally)
{
    show(BatchTexts::end(m_unit, done, m_total, stopped,
                         static_cast<double>(m_clock.elapsed()) / 1000.0, tally));
}
