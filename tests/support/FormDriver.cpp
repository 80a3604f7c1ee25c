/*
 * Lets a test answer dialogs whose opening call blocks, and read or write what the test compares.
 * WhenModalOpens() leaves a timer behind that fires inside the dialog's own event loop and hands
 * the dialog to an action such as AnswerFileDialog() or CloseMessageBox(). It must therefore be
 * called before the click that opens the dialog.
 */
#include "FormDriver.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

void WhenModalOpens(std::function<void(QWidget*)> action, int timeoutMs)
{
    // The timer has to outlive this call, so it belongs to the application and is deleted by
    // whichever branch below ends the wait.
    auto* poll = new QTimer(qApp);
    const QDeadlineTimer deadline(timeoutMs);
    // The widget that was modal before, so that a nested dialog is told apart.
    QWidget* const before = QApplication::activeModalWidget();
    QObject::connect(poll, &QTimer::timeout, qApp, [=] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != before && modal->isVisible()) {
            // Stopped before the action runs, because the action may enter another event loop,
            // where a live timer would fire again and repeat it.
            poll->stop();
            poll->deleteLater();
            action(modal);
        } else if (deadline.hasExpired()) {
            poll->stop();
            poll->deleteLater();
            // The action never runs in this case, so a caller that depends on it has to record
            // that it ran.
            qWarning("WhenModalOpens: no modal widget opened in time");
        }
    });
    poll->start(5);
}

void AnswerFileDialog(QWidget* dialog, const QString& path)
{
    auto* fileDialog = qobject_cast<QFileDialog*>(dialog);
    if (!fileDialog) {
        qWarning("AnswerFileDialog: not a file dialog");
        return;
    }
    if (path.isEmpty()) {
        fileDialog->reject();
        return;
    }
    // A user types into the name box, which has the focus then; without it the
    // dialog keeps its list's selection (the previous choice) over the text.
    QApplication::setActiveWindow(fileDialog);
    auto* nameBox = fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    nameBox->setFocus(Qt::MouseFocusReason);
    if (!nameBox->hasFocus())
        qWarning("AnswerFileDialog: the name box did not take the focus");
    nameBox->setText(path);
    QTest::keyClick(nameBox, Qt::Key_Return);
}

QString CloseMessageBox(QWidget* box)
{
    auto* messageBox = qobject_cast<QMessageBox*>(box);
    if (!messageBox)
        return QStringLiteral("<not a message box>");
    // Copied before the click, since closing the box may destroy it.
    const QString text = messageBox->text();
    messageBox->button(QMessageBox::Ok)->click();
    return text;
}

QStringList Items(const QAbstractItemView* view)
{
    QStringList items;
    const QAbstractItemModel* model = view->model();
    // Covers top-level rows and their first column.
    for (int row = 0; row < model->rowCount(); ++row)
        items << model->index(row, 0).data(Qt::DisplayRole).toString();
    return items;
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(file.errorString()));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    // An unreadable file gives the same empty result as an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
