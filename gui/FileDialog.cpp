/*
 * Runs a file dialog that carries its choice from one use to the next. execute() seeds it from
 * m_fileName or else the stored folder, and writes both back once a name is accepted.
 */
#include "FileDialog.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>

// Callers use the result as a temporary: its destructor, at the end of the statement, writes
// pending changes out.
std::unique_ptr<QSettings> VarneloSettings()
{
    return std::make_unique<QSettings>(QStringLiteral("Varnelo"), QStringLiteral("Varnelo"));
}

FileDialog::FileDialog(Purpose purpose, const QString& name, QWidget* parent) : QFileDialog(parent)
{
    setObjectName(name);
    // showEvent() and hideEvent() search the dialog's child widgets, which a native dialog would
    // not have.
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::AnyFile);
    if (purpose == Purpose::Save) {
        setAcceptMode(QFileDialog::AcceptSave);
        setOption(QFileDialog::DontConfirmOverwrite);
    }
}

bool FileDialog::execute()
{
    if (!m_fileName.isEmpty()) {
        selectFile(m_fileName);
    } else {
        // A stored folder that no longer exists is passed over, leaving the dialog's current
        // directory.
        const QString folder = VarneloSettings()->value(lastFolderKey()).toString();
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            setDirectory(folder);
    }
    if (exec() != QDialog::Accepted || selectedFiles().isEmpty())
        return false;
    m_fileName = selectedFiles().constFirst();
    VarneloSettings()->setValue(lastFolderKey(), QFileInfo(m_fileName).absolutePath());
    return true;
}

void FileDialog::showEvent(QShowEvent* event)
{
    QFileDialog::showEvent(event);
    // The previous choice is selected, so that a typed name replaces it.
    if (auto* nameBox = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        nameBox->setFocus(Qt::OtherFocusReason);
        nameBox->selectAll();
    }
}

void FileDialog::hideEvent(QHideEvent* event)
{
    // The name box's completion list closes with the dialog.
    for (const QCompleter* completer : findChildren<QCompleter*>())
        if (completer->popup())
            completer->popup()->hide();
    QFileDialog::hideEvent(event);
}
