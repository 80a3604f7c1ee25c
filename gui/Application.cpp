#include "Application.h"

#include "ErrorBox.h"
#include "Errors.h"

#include <QApplication>
#include <QWidget>

namespace {
Application* theApplication = nullptr;
} // namespace

Application::Application()
{
    Q_ASSERT(!theApplication);
    theApplication = this;
    m_sinceEvents.start();
}

Application::~Application()
{
    theApplication = nullptr;
}

Application& Application::instance()
{
    Q_ASSERT(theApplication);
    return *theApplication;
}

QString Application::title() const
{
    return QGuiApplication::applicationDisplayName();
}

void Application::setTitle(const QString& title)
{
    // A display name that differs from the application's name would be appended to
    // every window's caption by the platform ("Varnelo Help — Varnelo").
    if (title != QCoreApplication::applicationName())
        QGuiApplication::setApplicationDisplayName(title);
}

void Application::helpCommand(unsigned command, std::uintptr_t data)
{
    if (m_helpLayer)
        m_helpLayer->command(m_helpFile, command, data);
}

void Application::setHelpLayer(std::unique_ptr<HelpLayer> layer)
{
    m_helpLayer = std::move(layer);
}

void Application::processMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    m_sinceEvents.restart();
}

bool Application::eventsDue() const
{
    return m_sinceEvents.elapsed() >= EventPassInterval.count();
}

void Application::requestQuit()
{
    m_quitRequested = true;
    requestStop();
    if (m_runningCommands == 0)
        QCoreApplication::exit(0);
}

void Application::runCommand(const std::function<void()>& command)
{
    ++m_runningCommands;
    try {
        command();
    } catch (const CommandStopped&) {
        // Asked to stop: ends quietly.
    } catch (const Error& error) {
        handleException(error.message());
    } catch (const std::exception& error) {
        handleException(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        handleException(QStringLiteral("Unknown error"));
    }
    if (--m_runningCommands == 0 && m_quitRequested)
        QCoreApplication::exit(0);
}

void Application::handleException(const QString& message)
{
    ShowErrorBox(message, title(), QApplication::activeWindow());
}
