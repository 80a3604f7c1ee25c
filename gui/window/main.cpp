#include "Application.h"
#include "DNS.h"
#include "HelpViewer.h"
#include "Program.h"
#include "Translations.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication qtApplication(argc, argv);
    NameApplication();
    InstallQtTranslations(qtApplication);
    QApplication::setQuitOnLastWindowClosed(false);
    Application application;
    application.setTitle(QStringLiteral("Varnelo"));
    application.setHelpFile(StartUpHelpFile());
    application.setHelpLayer(std::make_unique<HelpViewer>());

    auto form = std::make_unique<TForm1>();
    form->placeOnScreen();
    form->show();
    QApplication::exec();

    EndProgram(form);
    return 0;
}
