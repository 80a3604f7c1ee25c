#include "RowView.h"

#include <QDeadlineTimer>
#include <chrono>

QList<RowView> RunBatch(const QByteArrayList& lines, const BatchLookup::Options& options)
{
    using namespace std::chrono_literals;
    BatchLookup lookups(options);
    for (const QByteArray& line : lines)
        lookups.submit(line);
    QList<RowView> rows;
    const QDeadlineTimer guard(60s);
    while (rows.size() < lines.size() && !guard.hasExpired())
        if (const auto row = lookups.next(100ms))
            rows.push_back({row->line, row->hostName, row->outcome, row->names});
    return rows;
}
