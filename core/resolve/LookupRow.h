#pragma once

#include "LookupOutcome.h"

#include <QByteArray>
#include <QList>

// One row: a line as read, the name found for its address (empty when none), how
// the lookup ended, and the address asked in its standard form (63.1.2.3 for
// 077.1.2.3; empty when nothing was asked). The engine gives it, the window lists
// it and the command line writes it.
struct LookupRow
{
    QByteArray line;
    QByteArray hostName;
    LookupOutcome outcome = LookupOutcome::NotAnAddress;
    QByteArray askedAddress;
    // Every name found, when all were asked for (the first is hostName); else empty.
    QList<QByteArray> names;
};
