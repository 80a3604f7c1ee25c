/*
 * Starts the program, shows the window and runs the event loop until it is told to quit.
 */
#include "Application.h"
#include "DNS.h"

#include <QApplication>
#include <QDir>

int main(int argc, char* argv[])
{
    QApplication qtApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    Application application;
    application.setTitle(QStringLiteral("Varnelo"));
    application.setHelpFile(
        QDir(QStringLiteral(VARNELO_DATA_DIR)).filePath(QStringLiteral("VARNELO.HLP")));

    auto form = std::make_unique<TForm1>();
    form->show();
    QApplication::exec();

    // Destroyed while both application objects still exist.
    form.reset();
    application.helpCommand(HELP_QUIT, 0);
    return 0;
}
