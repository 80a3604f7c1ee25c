#pragma once

#include <QByteArray>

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
