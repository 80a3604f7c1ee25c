#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Control characters as the names and the lines are shown: a terminal or a list
// must not be driven by bytes that a hosts file or an input file holds.

// A C0 control character (0x00 to 0x1F) or DEL (0x7F).
constexpr bool IsControlByte(unsigned char byte)
{
    return byte < 0x20 || byte == 0x7f;
}

// Appends `text` to `out`, each control character written as a backslash and its
// value in three decimal digits (\000 to \031, \127), as the resolver's
// presentation format writes it; every other byte stays as it is.
void AppendControlEscaped(QByteArray& out, QByteArrayView text);
// The same, as a new text: a name as a row shows it.
QByteArray ControlEscaped(QByteArrayView text);
