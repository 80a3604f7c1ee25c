#pragma once

#include <QFileDialog>
#include <memory>

// A file dialog kept for the whole run: its name box starts with the previous
// choice, selected so that typing replaces it, and a cancel leaves fileName() as it
// was. Before the first choice of the run it starts in the folder of the last file
// chosen in any file dialog, also in an earlier run (kept in the settings).
class FileDialog : public QFileDialog
{
    Q_OBJECT

public:
    enum class Purpose { Open, Save };
    FileDialog(Purpose purpose, const QString& name, QWidget* parent);

    // Shows the dialog; true when the user confirmed a name.
    bool execute();
    const QString& fileName() const { return m_fileName; }
    // Takes `fileName` as if the user had confirmed it (a dropped file).
    void setFileName(const QString& fileName) { m_fileName = fileName; }

    // The settings key of the last folder.
    static QString lastFolderKey() { return QStringLiteral("LastFolder"); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QString m_fileName;
};

// Varnelo's settings: ~/.config/Varnelo/Varnelo.conf.
class QSettings;
std::unique_ptr<QSettings> VarneloSettings();
