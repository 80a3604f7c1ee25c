#pragma once

#include <QString>
#include <cstdio>

// A message on standard error as filters write them: "varnelo-cli: NAME: MESSAGE".
inline void Message(const QString& name, const QString& message)
{
    std::fprintf(stderr, "varnelo-cli: %s: %s\n", name.toLocal8Bit().constData(),
                 message.toLocal8Bit().constData());
}
