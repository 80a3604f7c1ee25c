#include "Application.h"

#include "ErrorBox.h"
#include "Errors.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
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

OnlyWaysOut::OnlyWaysOut()
{
    QCoreApplication::instance()->installEventFilter(this);
}

OnlyWaysOut::~OnlyWaysOut()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

namespace {

// Whether `object` is a menu bar or a menu, or lies in one.
bool InMenus(const QObject* object)
{
    for (; object; object = object->parent())
        if (qobject_cast<const QMenuBar*>(object) || qobject_cast<const QMenu*>(object))
            return true;
    return false;
}

// Whether `object` is an action shown in a menu.
bool MenuCommand(const QObject* object)
{
    const auto* action = qobject_cast<const QAction*>(object);
    if (!action)
        return false;
    for (const QObject* shown : action->associatedObjects())
        if (qobject_cast<const QMenu*>(shown))
            return true;
    return false;
}

} // namespace

// Input events alone are looked at, and their target only then: the filter sees
// every event of the program while a command waits. Not checked for its dynamic
// types by the sanitizer, which needs a free file handle for each new type, and a
// lookup may be waiting precisely because none is left.
__attribute__((no_sanitize("vptr"))) bool OnlyWaysOut::eventFilter(QObject* watched, QEvent* event)
{
    // Input reaches a window first, which passes it on to one of its widgets:
    // input is dropped there.
    const auto toOtherWidget = [watched] { return watched->isWidgetType() && !InMenus(watched); };
    switch (event->type()) {
    case QEvent::Shortcut:
        // Esc reaches File > Stop as its shortcut; Alt+letter opens a menu.
        return !MenuCommand(watched) && !InMenus(watched);
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        return key != Qt::Key_Escape && key != Qt::Key_Alt && toOtherWidget();
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return toOtherWidget();
    default:
        return false;
    }
}
