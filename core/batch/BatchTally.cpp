#include "BatchTally.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace {

// The pace is measured over this many recent milliseconds.
constexpr qint64 PaceSpan = 10'000;

struct Forms
{
    const char* one;
    const char* many;
};

Forms formsOf(BatchWord word)
{
    switch (word) {
    case BatchWord::Line:
        return {"line", "lines"};
    case BatchWord::Address:
        return {"address", "addresses"};
    case BatchWord::Name:
        return {"name", "names"};
    case BatchWord::Unconfirmed:
        return {"unconfirmed", "unconfirmed"};
    case BatchWord::WithoutName:
        return {"without a name", "without a name"};
    case BatchWord::NotAnswered:
        return {"not answered", "not answered"};
    case BatchWord::ServerFailure:
        return {"server failure", "server failures"};
    case BatchWord::NotAnAddress:
        return {"not an address", "not addresses"};
    case BatchWord::Stopped:
        return {"stopped", "stopped"};
    case BatchWord::Row:
        return {"row", "rows"};
    }
    return {"", ""};
}

QString unitName(BatchUnit unit, long long count)
{
    return BatchTexts::word(BatchTexts::unitWord(unit), count);
}

} // namespace

QString BatchTexts::word(BatchWord what, long long count)
{
    const Forms forms = formsOf(what);
    return QLatin1String(count == 1 ? forms.one : forms.many);
}

QString BatchTexts::counted(long long count, BatchWord what)
{
    return number(count) + QLatin1Char(' ') + word(what, count);
}

BatchWord BatchTexts::unitWord(BatchUnit unit)
{
    return unit == BatchUnit::Lines ? BatchWord::Line : BatchWord::Address;
}

QString BatchTexts::perSecond(double rate, BatchWord what)
{
    return pace(rate) + QLatin1Char(' ') + word(what, 2) + QStringLiteral("/s");
}

QString BatchTexts::number(long long value)
{
    return QLocale(QLocale::English).toString(value);
}

QString BatchTexts::pace(double perSecond)
{
    if (perSecond >= 100) {
        // The scale is the place of the second digit: for 3417 the logarithm's floor is 3, so the
        // scale is 100, and 34.17 rounds to 34, giving 3,400.
        const double scale = std::pow(10.0, std::floor(std::log10(perSecond)) - 1);
        return number(std::llround(std::round(perSecond / scale) * scale));
    }
    if (perSecond >= 10)
        return number(std::llround(perSecond));
    return QLocale(QLocale::English).toString(perSecond, 'f', 1);
}

QString BatchTexts::timeLeft(double seconds)
{
    // Each limit lies past one of the next unit, so rounding never gives "1 min": 90 s is 1.5 min
    // and shows as 2. Below half a second the text still says 1 s.
    if (seconds < 90)
        return QStringLiteral("about %1 s left").arg(std::max(1LL, std::llround(seconds)));
    if (seconds < 90 * 60)
        return QStringLiteral("about %1 min left").arg(std::llround(seconds / 60));
    if (seconds < 48 * 3600)
        return QStringLiteral("about %1 h left").arg(std::llround(seconds / 3600));
    return QStringLiteral("about %1 days left").arg(number(std::llround(seconds / 86400)));
}

QString BatchTexts::duration(double seconds)
{
    if (seconds < 10)
        return QLocale(QLocale::English).toString(seconds, 'f', 1) + QStringLiteral(" s");
    // Rounded before the unit is chosen, so 59.6 s becomes "1 min 0 s" and not "60 s".
    const long long whole = std::llround(seconds);
    if (whole < 60)
        return QStringLiteral("%1 s").arg(whole);
    if (whole < 3600)
        return QStringLiteral("%1 min %2 s").arg(whole / 60).arg(whole % 60);
    // Leftover seconds are cut, not rounded: 3725 s leaves 125 s after the hour, shown as "1 h 2
    // min".
    return QStringLiteral("%1 h %2 min").arg(number(whole / 3600)).arg(whole % 3600 / 60);
}

QString BatchTexts::running(BatchUnit unit, long long done, long long total, double perSecond)
{
    QString text =
        QStringLiteral("%1 of %2 %3").arg(number(done), number(total), unitName(unit, total));
    if (perSecond < 0)
        return text;
    text += QStringLiteral(" · ") + BatchTexts::perSecond(perSecond, unitWord(unit));
    if (perSecond > 0 && total > done)
        text += QStringLiteral(" · ") + timeLeft(static_cast<double>(total - done) / perSecond);
    return text;
}

QString BatchTexts::written(long long lines, double part, double perSecond, double seconds)
{
    QString text = counted(lines, BatchWord::Line);
    if (part >= 0)
        text += QStringLiteral(" · %1 % done").arg(static_cast<int>(part * 100));
    if (perSecond >= 0)
        text += QStringLiteral(" · ") + BatchTexts::perSecond(perSecond, BatchWord::Line);
    if (part > 0.01 && part < 1 && seconds >= 1)
        text += QStringLiteral(" · ") + timeLeft(seconds * (1 - part) / part);
    return text;
}

QString BatchTexts::end(BatchUnit unit, long long done, long long total, bool stopped,
                        double seconds, const BatchTally& tally)
{
    const BatchWord unitCount = unitWord(unit);
    QString head;
    if (!stopped)
        head = counted(done, unitCount);
    else if (total < 0)
        head = QStringLiteral("Stopped after ") + counted(done, unitCount);
    else
        head = QStringLiteral("Stopped after %1 of %2 %3")
                   .arg(number(done), number(total), unitName(unit, total));
    QString figures = counted(tally.names, BatchWord::Name) + QStringLiteral(", ");
    if (tally.unconfirmed > 0)
        figures += counted(tally.unconfirmed, BatchWord::Unconfirmed) + QStringLiteral(", ");
    figures += counted(tally.withoutName, BatchWord::WithoutName) + QStringLiteral(", ") +
               counted(tally.notAnswered, BatchWord::NotAnswered);
    // Only when there are any: the texts of other batches stay as they were.
    if (tally.serverFailures > 0)
        figures += QStringLiteral(", ") + counted(tally.serverFailures, BatchWord::ServerFailure);
    figures += QStringLiteral(", ") + counted(tally.notAddresses, BatchWord::NotAnAddress);
    if (tally.stopped > 0)
        figures += QStringLiteral(", ") + counted(tally.stopped, BatchWord::Stopped);
    return head + QStringLiteral(" in ") + duration(seconds) + QStringLiteral(": ") + figures;
}

QString BatchTexts::waiting(BatchUnit unit, long long line, const QByteArray& address,
                            double seconds)
{
    if (line <= 0 || seconds < 1)
        return {};
    // Whole seconds: the text changes once a second.
    const double whole = std::floor(seconds);
    const QString waited = whole < 10 ? QStringLiteral("%1 s").arg(whole) : duration(whole);
    const QString who =
        unit == BatchUnit::Lines
            ? QStringLiteral("line %1 (%2)").arg(number(line), QString::fromLatin1(address))
            : QString::fromLatin1(address);
    return who + QStringLiteral(" waits for its answer: ") + waited;
}

BatchPace::BatchPace(long long done)
{
    m_clock.start();
    // Starting from `done` keeps rows counted before the clock started out of the pace.
    m_samples.emplace_back(0, done);
}

double BatchPace::perSecond(long long done)
{
    const qint64 now = m_clock.elapsed();
    // Drops the oldest sample only when the next one already covers the whole span. With samples
    // at 0, 4000 and 11000 ms and now at 14500, the first goes and 4000 stays, so the pace is
    // taken over 10.5 s.
    while (m_samples.size() > 1 && now - m_samples[1].first >= PaceSpan)
        m_samples.pop_front();
    const auto [since, doneThen] = m_samples.front();
    // Stored even when no pace can be given yet, since later calls measure from it.
    m_samples.emplace_back(now, done);
    // A pace needs a second of measurement at least.
    if (now - since < 1000)
        return -1;
    return static_cast<double>(done - doneThen) * 1000.0 / static_cast<double>(now - since);
}

double BatchPace::seconds() const
{
    return static_cast<double>(m_clock.elapsed()) / 1000.0;
}
