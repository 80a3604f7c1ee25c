#pragma once

#include "HelpCommands.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <memory>

// The application object: title, help file, help commands, event processing and
// the default error box. One instance lives for the whole run.
class Application
{
public:
    Application();
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    static Application& instance();

    QString title() const;
    void setTitle(const QString& title);

    const QString& helpFile() const { return m_helpFile; }
    void setHelpFile(const QString& helpFile) { m_helpFile = helpFile; }
    // Passes a help command for the current help file to the help layer.
    void helpCommand(unsigned command, std::uintptr_t data);
    void setHelpLayer(std::unique_ptr<HelpLayer> layer);

    // Processes all pending window events.
    void processMessages();
    // Processes pending window events unless that was done only moments ago.
    void processMessagesCoalesced();

    // Asks the main loop to end when it next regains control: at once when no
    // command runs, else when the outermost running command returns.
    void requestQuit();
    bool quitRequested() const { return m_quitRequested; }

    // Runs a command; whatever it throws ends it and is shown in the error box.
    void runCommand(const std::function<void()>& command);
    void handleException(const QString& message);

private:
    QString m_helpFile;
    std::unique_ptr<HelpLayer> m_helpLayer;
    QElapsedTimer m_sinceEvents;
    int m_runningCommands = 0;
    bool m_quitRequested = false;
};

// Wraps a handler of `object` so that the default error box catches what it throws.
template <typename Object>
auto Guarded(Object* object, void (Object::*handler)())
{
    return [object, handler] { Application::instance().runCommand([=] { (object->*handler)(); }); };
}
