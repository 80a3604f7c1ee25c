#include "FileDialog.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>
#include <algorithm>

std::unique_ptr<QSettings> VarneloSettings()
{
    return std::make_unique<QSettings>(QStringLiteral("Varnelo"), QStringLiteral("Varnelo"));
}

FileDialog::FileDialog(Purpose purpose, const QString& name, QWidget* parent) : QFileDialog(parent)
{
    setObjectName(name);
    setOption(QFileDialog::DontUseNativeDialog);
    // Not the working folder: the home folder until a folder has been remembered.
    setDirectory(QDir::homePath());
    setFileMode(QFileDialog::AnyFile);
    if (purpose == Purpose::Save) {
        setAcceptMode(QFileDialog::AcceptSave);
        setOption(QFileDialog::DontConfirmOverwrite);
    }
}

void FileDialog::offerFileTypes(const QList<FileType>& types)
{
    m_fileTypes = types;
    QStringList nameFilters;
    for (const FileType& type : types)
        nameFilters << type.nameFilter;
    setNameFilters(nameFilters);
    connect(this, &QFileDialog::filterSelected, this, &FileDialog::useSuffixOf);
}

bool FileDialog::execute()
{
    if (m_fileName.isEmpty() && !m_fileTypes.isEmpty()) {
        const QString key = VarneloSettings()->value(fileTypeKey()).toString();
        for (int type = 0; type < m_fileTypes.size(); ++type)
            if (m_fileTypes[type].key == key)
                m_fileType = type;
    }
    // The type before the name: choosing a type swaps the suffix of the name shown
    // for its own, and the name chosen last stays as it was.
    showFileType(m_fileType);
    if (!m_fileName.isEmpty()) {
        selectFile(m_fileName);
    } else {
        const QString folder = VarneloSettings()->value(lastFolderKey()).toString();
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            setDirectory(folder);
    }
    const bool accepted = exec() == QDialog::Accepted && !selectedFiles().isEmpty();
    // Read while the suffix of the type chosen still applies.
    const QString chosen = accepted ? selectedFiles().constFirst() : QString();
    setDefaultSuffix({});
    if (!accepted)
        return false;
    m_fileName = chosen;
    VarneloSettings()->setValue(lastFolderKey(), QFileInfo(m_fileName).absolutePath());
    takeFileType();
    return true;
}

void FileDialog::showFileType(int type)
{
    if (type >= m_fileTypes.size())
        return;
    selectNameFilter(m_fileTypes[type].nameFilter);
    useSuffixOf(m_fileTypes[type].nameFilter);
}

void FileDialog::takeFileType()
{
    const auto chosen =
        std::find_if(m_fileTypes.cbegin(), m_fileTypes.cend(),
                     [&](const FileType& type) { return type.nameFilter == selectedNameFilter(); });
    if (chosen == m_fileTypes.cend())
        return;
    m_fileType = static_cast<int>(chosen - m_fileTypes.cbegin());
    VarneloSettings()->setValue(fileTypeKey(), chosen->key);
}

// A name typed without a suffix gets the suffix of the type chosen, as long as
// the dialog is open.
void FileDialog::useSuffixOf(const QString& nameFilter)
{
    for (const FileType& type : std::as_const(m_fileTypes))
        if (type.nameFilter == nameFilter)
            setDefaultSuffix(type.suffix);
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
