#pragma once

#include <QString>
#include <cstdint>

// Help commands, with the values the help viewer expects.
enum HelpCommand : unsigned {
    HELP_CONTEXT = 1,
    HELP_CONTEXTPOPUP = 8,
    HELP_FINDER = 11,
    HELP_SETPOPUP_POS = 13,
    HELP_QUIT = 2,
};

// Receives every help command the program sends, with the help file it is for.
class HelpLayer
{
public:
    virtual ~HelpLayer() = default;
    virtual void command(const QString& helpFile, unsigned command, std::uintptr_t data) = 0;
};
