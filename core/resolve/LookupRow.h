#pragma once

#include "LookupOutcome.h"

#include <QByteArray>
#include <QList>

// What the lookup of an address gave: the name (empty when none), how it ended,
// and every name when all were asked for (the first is hostName; else empty).
// The batch keeps one per distinct address and gives it to each of its rows.
struct LookupAnswer
{
    QByteArray hostName;
    LookupOutcome outcome = LookupOutcome::NotAnswered;
    QList<QByteArray> names;
};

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
