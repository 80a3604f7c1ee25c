#pragma once

#include "BatchRun.h"

#include <QByteArray>
#include <optional>
#include <utility>

// A line source of the tests that reads whole lines only.
class WholeLineSource : public LineSource
{
public:
    // The next line without its line end; nothing at the end of the input.
    // Throws on a read error.
    virtual std::optional<QByteArray> nextLine() = 0;
    // The whole next line, whatever the budget.
    Read readPart(QByteArray& line, std::size_t /*budget*/) final
    {
        std::optional<QByteArray> whole = nextLine();
        if (!whole)
            return Read::End;
        line = std::move(*whole);
        return Read::Line;
    }
};
