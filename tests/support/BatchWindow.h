#pragma once

// The main window offscreen, driven through its controls and real file dialogs
// as a user would: shared by the window tests.

#include "Application.h"
#include "ByteListModel.h"
#include "DNS.h"
#include "FormDriver.h"
#include "ProgressBar.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

// Closes every message box that opens while it lives, keeping "name: text" of each.
class MessageBoxes
{
public:
    MessageBoxes()
    {
        QObject::connect(&m_poll, &QTimer::timeout, &m_poll, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            m_shown << box->objectName() + QStringLiteral(": ") + box->text();
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->reject();
        });
        m_poll.start(5);
    }
    const QStringList& shown() const { return m_shown; }

private:
    QTimer m_poll;
    QStringList m_shown;
};

class BatchWindow
{
public:
    BatchWindow()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        application.setTitle(QStringLiteral("Varnelo"));
        form = std::make_unique<TForm1>();
        form->show();
    }

    template <typename Widget = QWidget> Widget* find(const char* name) const
    {
        auto* widget = form->findChild<Widget*>(QLatin1String(name));
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }
    QPushButton* button(const char* name) const { return find<QPushButton>(name); }
    QLineEdit* edit(const char* name) const { return find<QLineEdit>(name); }
    QAbstractItemView* list(const char* name) const { return find<QAbstractItemView>(name); }
    ProgressBar* bar() const { return find<ProgressBar>("ProgressBar1"); }
    QAbstractItemModel* batchList() const { return list("ListBox1")->model(); }
    QStringList batchItems() const { return Items(list("ListBox1")); }

    // The controls that the first batch reveals, each true when not hidden.
    QList<bool> saveControlsShown() const
    {
        return {!button("Button4")->isHidden(), !find<QLabel>("Label3")->isHidden(),
                !find<QLabel>("Label4")->isHidden(), !edit("Edit3")->isHidden()};
    }

    // Clicks `buttonName` and answers the file dialog `dialogName` that it opens
    // with `path`, or cancels it when `path` is empty.
    void answerFileDialog(const char* buttonName, const char* dialogName, const QString& path)
    {
        QWidget* const expected = find<QFileDialog>(dialogName);
        const auto answered = std::make_shared<bool>(false);
        WhenModalOpens([=](QWidget* dialog) {
            *answered = true;
            if (dialog != expected) {
                if (auto* other = qobject_cast<QDialog*>(dialog))
                    other->reject();
                QFAIL(qPrintable(QStringLiteral("%1 opened instead of %2")
                                     .arg(dialog->objectName(), expected->objectName())));
            }
            AnswerFileDialog(dialog, path);
        });
        button(buttonName)->click();
        QVERIFY2(*answered, dialogName);
    }
    // Picks the engine of the next batches by its File > Resolver action
    // (remembered: a test that picks one puts ResolverAuto1 back).
    void useResolver(const char* actionName) { find<QAction>(actionName)->trigger(); }
    // "Select Input File" with OpenDialog1 answered.
    void selectInputFile(const QString& path) { answerFileDialog("Button3", "OpenDialog1", path); }
    // "Save Listbox As" with SaveDialog1 answered.
    void saveListAs(const QString& path) { answerFileDialog("Button4", "SaveDialog1", path); }

    Application application;
    std::unique_ptr<TForm1> form;
};

// The items of a list box as the bytes its model holds.
inline QByteArrayList ItemBytes(const QAbstractItemView* list)
{
    const auto* model = qobject_cast<const ByteListModel*>(list->model());
    QByteArrayList items;
    for (qsizetype row = 0; model && row < model->count(); ++row)
        items << model->item(row);
    return items;
}

// Runs `nested` once from the event loop, as soon as the batch has put its first
// rows into `list`: the way a user's command runs while a batch goes on.
class WhenRowsAppear
{
public:
    WhenRowsAppear(QAbstractItemModel* list, std::function<void()> nested)
    {
        QObject::connect(list, &QAbstractItemModel::rowsInserted, &m_context, [this, nested] {
            if (m_armed) {
                m_armed = false;
                QTimer::singleShot(0, &m_context, nested);
            }
        });
    }

private:
    QObject m_context;
    bool m_armed = true;
};
