#pragma once

#include "HelpCommands.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <chrono>
#include <functional>
#include <future>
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
    // True when pending window events are due again: passes are coalesced to one
    // every few milliseconds, so that per-line work stays cheap.
    bool eventsDue() const;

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

// How often a long command lets the window process its events.
inline constexpr std::chrono::milliseconds EventPassInterval(8);

// Runs `work` on another thread and returns its result. Meanwhile the window
// repaints and timers run; user input waits until the work is done.
template <typename Work> auto RunWithoutFreezing(Work work)
{
    auto result = std::async(std::launch::async, std::move(work));
    while (result.wait_for(EventPassInterval) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return result.get();
}

// Wraps a handler of `object` so that the default error box catches what it throws.
template <typename Object> auto Guarded(Object* object, void (Object::*handler)())
{
    return [object, handler] { Application::instance().runCommand([=] { (object->*handler)(); }); };
}
