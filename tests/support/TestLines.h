#pragma once

// Texts that many tests build: the gaps between an address and its name, address
// texts and files of CR LF lines.

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>
#include <cstdint>

// Between an address and its name: in "Single IP" and in "Multiple IP's".
inline const QByteArray SingleGap(10, ' ');
inline const QByteArray BatchGap(15, ' ');

// "192.0.2.1" for 0xc0000201 (host byte order).
inline QByteArray AddressText(std::uint32_t address)
{
    return QByteArray::number(address >> 24) + '.' + QByteArray::number(address >> 16 & 255) + '.' +
           QByteArray::number(address >> 8 & 255) + '.' + QByteArray::number(address & 255);
}

// The bytes of a file holding `lines`, each ended by CR LF.
inline QByteArray CrLfLines(const QByteArrayList& lines)
{
    QByteArray bytes;
    for (const QByteArray& line : lines)
        bytes += line + "\r\n";
    return bytes;
}

// Lines as a list view shows them, decoded as the locale's text.
inline QStringList Shown(const QByteArrayList& lines)
{
    QStringList texts;
    for (const QByteArray& line : lines)
        texts << QString::fromLocal8Bit(line);
    return texts;
}
