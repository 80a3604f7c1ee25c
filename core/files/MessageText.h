#pragma once

#include <QLatin1Char>
#include <QString>

// A message as both front ends show it: with a full stop added when its last
// character sorts after "." (a message ending in "!" or "?" sorts before it and
// keeps its own ending).
inline QString WithFullStop(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}
