#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <algorithm>

// The rows that both front ends list and write: the line's text as it was read,
// a gap, and the name (empty when none was found).

// Between the address and its name: a single lookup's row and a batch row.
inline const QByteArray SingleSeparator(10, ' ');
constexpr qsizetype BatchSeparatorBytes = 15;
inline const QByteArray BatchSeparator(BatchSeparatorBytes, ' ');

inline QByteArray SingleRowText(const QByteArray& addressText, const QByteArray& hostName)
{
    return addressText + SingleSeparator + hostName;
}

// Built in place: a line of many megabytes is not copied again.
inline QByteArray BatchRowText(QByteArray lineText, const QByteArray& hostName)
{
    lineText.reserve(lineText.size() + BatchSeparator.size() + hostName.size());
    lineText.append(BatchSeparator).append(hostName);
    return lineText;
}

// Where a row's line ends and its name begins, in bytes of its text.
struct RowTextParts
{
    qsizetype lineEnd = 0;
    qsizetype nameStart = 0;
    bool operator==(const RowTextParts&) const = default;
};

// The parts of a batch row's text whose name has no space: the name after the
// last space, the line before the gap.
inline RowTextParts BatchTextParts(QByteArrayView text)
{
    const qsizetype nameStart = text.lastIndexOf(' ') + 1;
    return {std::max<qsizetype>(0, nameStart - BatchSeparatorBytes), nameStart};
}
