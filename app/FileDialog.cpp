/*
 * Runs a reusable Qt file dialog and remembers the name last confirmed.
 */
#include "FileDialog.h"

FileDialog::FileDialog(Purpose purpose, const QString& name, QWidget* parent) : QFileDialog(parent)
{
    setObjectName(name);
    setOption(QFileDialog::DontUseNativeDialog);
    // Accepts names that do not exist, when opening too, so a confirmed name may still fail to
    // open.
    setFileMode(QFileDialog::AnyFile);
    if (purpose == Purpose::Save) {
        setAcceptMode(QFileDialog::AcceptSave);
        setOption(QFileDialog::DontConfirmOverwrite);
    }
}

bool FileDialog::execute()
{
    if (!m_fileName.isEmpty())
        selectFile(m_fileName);
    if (exec() != QDialog::Accepted || selectedFiles().isEmpty())
        return false;
    m_fileName = selectedFiles().constFirst();
    return true;
}
