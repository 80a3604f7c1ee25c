#include "Program.h"

#include "Application.h"
#include "DNS.h"

#include <QDir>
#include <QGuiApplication>

void NameApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Varnelo"));
    QCoreApplication::setApplicationName(QStringLiteral("Varnelo"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.varnelo.Varnelo"));
}

QString StartUpHelpFile()
{
    return QDir(QStringLiteral(VARNELO_DATA_DIR)).filePath(QStringLiteral("VARNELO.HLP"));
}

void EndProgram(std::unique_ptr<TForm1>& form)
{
    form.reset();
    Application::instance().helpCommand(HELP_QUIT, 0);
}
