#pragma once

#include "BatchLookup.h"

#include <QByteArrayList>
#include <QList>
#include <QMetaType>
#include <QTest>

// A row as a test compares it: the line, its name and outcome, and every name.
struct RowView
{
    QByteArray line;
    QByteArray hostName;
    LookupOutcome outcome;
    QByteArrayList names;

    bool operator==(const RowView&) const = default;
};

Q_DECLARE_METATYPE(RowView)

// Runs `lines` through one batch and gives their rows, in order (within a
// guard against hangs only).
QList<RowView> RunBatch(const QByteArrayList& lines, const BatchLookup::Options& options);

namespace QTest {
template <> inline char* toString(const RowView& row)
{
    return qstrdup(QByteArray(row.line + " | " + row.hostName + " | " +
                              QByteArray::number(int(row.outcome)) + " | " + row.names.join(' '))
                       .constData());
}
} // namespace QTest
