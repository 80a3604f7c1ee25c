#pragma once

#include <QFileDialog>
#include <memory>

// A file dialog kept for the whole run: its name box starts with the previous
// choice, selected so that typing replaces it, and a cancel leaves fileName() as it
// was. Before the first choice of the run it starts in the folder of the last file
// chosen in any file dialog, also in an earlier run (kept in the settings), or in
// the home folder while none is kept, and with the file type chosen last in it.
class FileDialog : public QFileDialog
{
    Q_OBJECT

public:
    enum class Purpose { Open, Save };
    FileDialog(Purpose purpose, const QString& name, QWidget* parent);

    // A file type offered: its name filter, the suffix that a name without one
    // gets, and the word that the settings keep for it.
    struct FileType
    {
        QString nameFilter;
        QString suffix;
        QString key;
    };
    // Offers `types` as name filters, the first the default.
    void offerFileTypes(const QList<FileType>& types);
    // The type of the last name confirmed: an index into the types offered.
    int fileType() const { return m_fileType; }

    // Shows the dialog; true when the user confirmed a name.
    bool execute();
    const QString& fileName() const { return m_fileName; }
    // Takes `fileName` as if the user had confirmed it (a dropped file).
    void setFileName(const QString& fileName) { m_fileName = fileName; }

    // The settings key of the last folder.
    static QString lastFolderKey() { return QStringLiteral("LastFolder"); }
    // The settings key of the file type chosen last in this dialog.
    QString fileTypeKey() const { return objectName() + QStringLiteral("/FileType"); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showFileType(int type);
    void takeFileType();
    void useSuffixOf(const QString& nameFilter);

    QString m_fileName;
    QList<FileType> m_fileTypes;
    int m_fileType = 0;
};

// Varnelo's settings: ~/.config/Varnelo/Varnelo.conf.
class QSettings;
std::unique_ptr<QSettings> VarneloSettings();
