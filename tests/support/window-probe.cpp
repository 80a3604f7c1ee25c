// Preloaded (LD_PRELOAD) into an installed varnelo started offscreen: once its
// main loop runs, reports the main window, opens Help > Contents and reports the
// help window, then presses Quit. It sees the program only through its widgets.
// Output lines: "window <title>", "help <title>: <first line>", then the exit code
// comes from the program itself.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QTextBrowser>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

QWidget* TopLevel(const char* name)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String(name) && widget->isVisible())
            return widget;
    return nullptr;
}

void Report(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

void Fail(const QString& what)
{
    Report(QStringLiteral("missing ") + what);
    QCoreApplication::exit(3);
}

void Probe()
{
    QWidget* form = TopLevel("Form1");
    if (!form)
        return Fail(QStringLiteral("main window Form1"));
    Report(QStringLiteral("window ") + form->windowTitle());

    auto* contents = form->findChild<QAction*>(QStringLiteral("Contents1"));
    if (!contents)
        return Fail(QStringLiteral("Help > Contents"));
    contents->trigger();
    QWidget* help = TopLevel("HelpWindow");
    auto* browser = help ? help->findChild<QTextBrowser*>(QStringLiteral("HelpBrowser")) : nullptr;
    if (!browser)
        return Fail(QStringLiteral("help window"));
    Report(QStringLiteral("help %1: %2")
               .arg(help->windowTitle(), browser->toPlainText().section(QLatin1Char('\n'), 0, 0)));

    auto* quit = form->findChild<QAbstractButton*>(QStringLiteral("Button2"));
    if (!quit)
        return Fail(QStringLiteral("Quit button"));
    quit->click();
}

void Start()
{
    // Runs while the application object is being made: the probe waits for the
    // main loop, after the program has shown its window.
    QTimer::singleShot(0, qApp, &Probe);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(Start)
