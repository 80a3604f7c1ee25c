#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class QAbstractItemView;
class QWidget;

// Runs `action` with the next modal widget (a dialog or message box) once it is
// open, polling from the event loop. Use it before the call that opens the dialog.
void WhenModalOpens(std::function<void(QWidget*)> action, int timeoutMs = 60'000);

// Accepts a file dialog with `path` typed into its name box, or cancels it when
// `path` is empty.
void AnswerFileDialog(QWidget* dialog, const QString& path);

// The text of the modal message box `box`, after closing it with its OK button.
QString CloseMessageBox(QWidget* box);

// The items of a list view, read through its model (Qt::DisplayRole).
QStringList Items(const QAbstractItemView* view);

// Writes `bytes` to `path`; fails the test on error.
void WriteFile(const QString& path, const QByteArray& bytes);
QByteArray ReadFile(const QString& path);
