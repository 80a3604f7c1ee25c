#pragma once

class QCoreApplication;

// Installs Qt's own translations for the user's locale (qtbase_<language>.qm from
// Qt's translations folder), so Qt's dialogs and standard buttons speak the user's
// language. The program's own texts are not translated.
void InstallQtTranslations(QCoreApplication& application);
