#pragma once

#include <QFileDialog>

// A file dialog kept for the whole run: its name box starts with the previous
// choice, and a cancel leaves fileName() as it was.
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

private:
    QString m_fileName;
};
