#include "BatchProgress.h"

#include <QLocale>
#include <QWidget>
#include <cmath>

namespace {

// Texts change at most this often, so that updating them costs nothing.
constexpr qint64 ShowInterval = 250;
// The pace is measured over this many recent milliseconds.
constexpr qint64 PaceSpan = 10'000;

QString number(long long value)
{
    return QLocale(QLocale::English).toString(value);
}

QString counted(long long count, const char* one, const char* many)
{
    return number(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? one : many);
}

QString unitName(BatchProgress::Unit unit, long long count)
{
    return unit == BatchProgress::Unit::Lines
               ? (count == 1 ? QStringLiteral("line") : QStringLiteral("lines"))
               : (count == 1 ? QStringLiteral("address") : QStringLiteral("addresses"));
}

// 3,400 rather than 3,417: two significant digits from 100 on.
QString pace(double perSecond)
{
    if (perSecond >= 100) {
        const double scale = std::pow(10.0, std::floor(std::log10(perSecond)) - 1);
        return number(std::llround(std::round(perSecond / scale) * scale));
    }
    if (perSecond >= 10)
        return number(std::llround(perSecond));
    return QLocale(QLocale::English).toString(perSecond, 'f', 1);
}

QString timeLeft(double seconds)
{
    if (seconds < 90)
        return QStringLiteral("about %1 s left").arg(std::max(1LL, std::llround(seconds)));
    if (seconds < 90 * 60)
        return QStringLiteral("about %1 min left").arg(std::llround(seconds / 60));
    if (seconds < 48 * 3600)
        return QStringLiteral("about %1 h left").arg(std::llround(seconds / 3600));
    return QStringLiteral("about %1 days left").arg(number(std::llround(seconds / 86400)));
}

QString duration(double seconds)
{
    if (seconds < 10)
        return QLocale(QLocale::English).toString(seconds, 'f', 1) + QStringLiteral(" s");
    const long long whole = std::llround(seconds);
    if (whole < 60)
        return QStringLiteral("%1 s").arg(whole);
    if (whole < 3600)
        return QStringLiteral("%1 min %2 s").arg(whole / 60).arg(whole % 60);
    return QStringLiteral("%1 h %2 min").arg(number(whole / 3600)).arg(whole % 3600 / 60);
}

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
        show(QStringLiteral("Counting lines: %1").arg(number(lines)));
}

void BatchProgress::stoppedCounting(long long lines)
{
    show(QStringLiteral("Stopped while counting lines, after %1").arg(number(lines)));
}

void BatchProgress::start(long long total)
{
    m_total = total;
    m_samples.assign(1, {m_clock.elapsed(), 0});
    m_shownAt = -1;
    update(0);
}

void BatchProgress::update(long long done)
{
    if (!due())
        return;
    const qint64 now = m_clock.elapsed();
    while (m_samples.size() > 1 && now - m_samples[1].first >= PaceSpan)
        m_samples.pop_front();
    const auto [since, doneThen] = m_samples.front();
    // A pace needs a second of measurement at least.
    const double perSecond = now - since >= 1000 ? static_cast<double>(done - doneThen) * 1000.0 /
                                                       static_cast<double>(now - since)
                                                 : -1;
    m_samples.emplace_back(now, done);
    show(runningText(m_unit, done, m_total, perSecond));
}

void BatchProgress::finish(long long done, bool stopped, const Tally& tally)
{
    show(endText(m_unit, done, m_total, stopped, static_cast<double>(m_clock.elapsed()) / 1000.0,
                 tally));
}

QString BatchProgress::runningText(Unit unit, long long done, long long total, double perSecond)
{
    QString text =
        QStringLiteral("%1 of %2 %3").arg(number(done), number(total), unitName(unit, total));
    if (perSecond < 0)
        return text;
    text += QStringLiteral(" · %1 %2/s").arg(pace(perSecond), unitName(unit, 2));
    if (perSecond > 0 && total > done)
        text += QStringLiteral(" · ") + timeLeft(static_cast<double>(total - done) / perSecond);
    return text;
}

QString BatchProgress::endText(Unit unit, long long done, long long total, bool stopped,
                               double seconds, const Tally& tally)
{
    const QString head = stopped ? QStringLiteral("Stopped after %1 of %2 %3")
                                       .arg(number(done), number(total), unitName(unit, total))
                                 : QStringLiteral("%1 %2").arg(number(done), unitName(unit, done));
    return head + QStringLiteral(" in ") + duration(seconds) + QStringLiteral(": ") +
           counted(tally.names, "name", "names") + QStringLiteral(", ") +
           counted(tally.withoutName, "without a name", "without a name") + QStringLiteral(", ") +
           counted(tally.notAnswered, "not answered", "not answered") + QStringLiteral(", ") +
           counted(tally.notAddresses, "not an address", "not addresses");
}
