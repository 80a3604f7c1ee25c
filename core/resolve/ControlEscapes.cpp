#include "ControlEscapes.h"

void AppendControlEscaped(QByteArray& out, QByteArrayView text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (!IsControlByte(byte)) {
            out += c;
            continue;
        }
        out += '\\';
        // Tab (9) gives 0, 0, 9: leading zeros keep the width fixed.
        out += char('0' + byte / 100);
        out += char('0' + byte / 10 % 10);
        out += char('0' + byte % 10);
    }
}

QByteArray ControlEscaped(QByteArrayView text)
{
    QByteArray shown;
    AppendControlEscaped(shown, text);
    return shown;
}
