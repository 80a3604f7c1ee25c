#pragma once

#include "HelpCommands.h"
#include "StopTickets.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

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
    // command runs, else when the outermost running command returns. Long
    // commands are asked to stop first, so that this comes at once.
    void requestQuit();
    bool quitRequested() const { return m_quitRequested; }

    // Asks every long command that runs now (batches, nested ones too) to stop.
    // A long command takes a ticket when it starts and ends early once a stop has
    // been requested since.
    void requestStop() { m_stops.requestStop(); }
    unsigned long long stopTicket() const { return m_stops.ticket(); }
    bool stopRequestedSince(unsigned long long ticket) const
    {
        return m_stops.stopRequestedSince(ticket);
    }

    // Runs a command; whatever it throws ends it and is shown in the error box.
    void runCommand(const std::function<void()>& command);
    void handleException(const QString& message);

private:
    QString m_helpFile;
    std::unique_ptr<HelpLayer> m_helpLayer;
    QElapsedTimer m_sinceEvents;
    int m_runningCommands = 0;
    bool m_quitRequested = false;
    StopTickets m_stops;
};

// Thrown by a long command that was asked to stop: it ends quietly, no error box.
struct CommandStopped
{
};

// How often a long command lets the window process its events.
inline constexpr std::chrono::milliseconds EventPassInterval(8);

// While it lives, user input reaches only the ways out of a wait: Esc (the key of
// File > Stop) and the menus (File > Stop, File > Exit; commands that would run
// beside the wait are disabled there). Other input to the program's windows is
// dropped, so that nothing changes what the waiting command works on.
class OnlyWaysOut : public QObject
{
public:
    OnlyWaysOut();
    ~OnlyWaysOut() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Runs `work` on another thread and returns its result. Meanwhile the window
// repaints, timers run, and Esc and the menus work (OnlyWaysOut). A stop
// requested meanwhile (Esc, File > Stop, a quit) throws CommandStopped at once
// and leaves the work to finish on its own; its result is dropped.
template <typename Work> auto RunWithoutFreezing(Work work)
{
    using Result = decltype(work());
    auto promise = std::make_shared<std::promise<Result>>();
    auto result = promise->get_future();
    std::thread([promise, work = std::move(work)]() mutable {
        try {
            promise->set_value(work());
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    }).detach();
    const unsigned long long ticket = Application::instance().stopTicket();
    const OnlyWaysOut waysOut;
    while (result.wait_for(EventPassInterval) != std::future_status::ready) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (Application::instance().stopRequestedSince(ticket))
            throw CommandStopped();
    }
    return result.get();
}

// Wraps a handler of `object` so that the default error box catches what it throws.
template <typename Object> auto Guarded(Object* object, void (Object::*handler)())
{
    return [object, handler] { Application::instance().runCommand([=] { (object->*handler)(); }); };
}
