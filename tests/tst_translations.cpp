// Qt's own translations under a German locale (the test runs with
// LANG=de_DE.UTF-8): the window's file dialogs, opened by their buttons, show
// Qt's texts in German, while the designed texts stay English.

#include "Application.h"
#include "DNS.h"
#include "FormDriver.h"
#include "Translations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <memory>

// Shows the form under a German locale and compares the texts of its dialogs and controls.
// initTestCase installs Qt's translations before it builds the form that the tests share. In the
// dialog test a callback registered beforehand collects the texts of the open dialog and then
// answers it, since a modal dialog blocks the code that opened it. If Qt's German file is absent,
// everything is skipped, or fails where CI is "true".
class TestTranslations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fileDialogsInGerman_data();
    void fileDialogsInGerman();
    void designedTextsStayEnglish();

private:
    // Declared before the form so that it outlives it: members are destroyed in reverse order.
    std::unique_ptr<Application> m_application;
    std::unique_ptr<TForm1> m_form;
};

void TestTranslations::initTestCase()
{
    QCOMPARE(QLocale().language(), QLocale::German);
    const QString german =
        QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_de.qm");
    if (!QFileInfo(german).isFile()) {
        const QByteArray reason =
            "no " + german.toLocal8Bit() +
            " (Debian package qt6-translations-l10n, scripts/install-deps.sh)";
        // A skip would let an automated run pass with nothing checked, so there the absent file
        // counts as a failure.
        if (qgetenv("CI") == "true")
            QFAIL(reason.constData());
        QSKIP(reason.constData());
    }
    // Without them Qt speaks English.
    QCOMPARE(QCoreApplication::translate("QFileDialog", "&Open"), QStringLiteral("&Open"));

    // Comes before the form is built, so that texts looked up during construction are already
    // translated.
    InstallQtTranslations(*QCoreApplication::instance());
    QApplication::setQuitOnLastWindowClosed(false);
    m_application = std::make_unique<Application>();
    m_application->setTitle(QStringLiteral("Varnelo"));
    m_form = std::make_unique<TForm1>();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TestTranslations::fileDialogsInGerman_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("accept");

    // The ampersand marks the shortcut letter and is part of the text that the button returns.
    QTest::newRow("open") << "OpenDialog1"
                          << "Button3"
                          << "&Öffnen";
    // The save button appears once a first input file was opened; the dialog is
    // opened directly then.
    QTest::newRow("save") << "SaveDialog1" << QString() << "S&peichern";
}

void TestTranslations::fileDialogsInGerman()
{
    QFETCH(QString, dialog);
    QFETCH(QString, button);
    QFETCH(QString, accept);

    auto* fileDialog = m_form->findChild<QFileDialog*>(dialog, Qt::FindDirectChildrenOnly);
    QVERIFY(fileDialog);
    QStringList texts;
    QWidget* shown = nullptr;
    // Registered before the dialog opens, because exec() does not return until the dialog is
    // closed.
    WhenModalOpens([&](QWidget* widget) {
        shown = widget;
        auto* box = widget->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        auto* lookIn = widget->findChild<QLabel*>(QStringLiteral("lookInLabel"));
        if (box && lookIn) {
            // Going by role first fixes the order as accept, then reject, however the box orders
            // its buttons.
            for (auto role : {QDialogButtonBox::AcceptRole, QDialogButtonBox::RejectRole})
                for (QAbstractButton* boxButton : box->buttons())
                    if (box->buttonRole(boxButton) == role)
                        texts << boxButton->text();
            texts << lookIn->text();
        }
        // Outside the condition on purpose: a dialog without the expected widgets is answered too,
        // and the test then fails on its empty text list instead of hanging.
        AnswerFileDialog(widget, QString());
    });
    if (button.isEmpty())
        fileDialog->exec();
    else
        QTest::mouseClick(m_form->findChild<QPushButton*>(button), Qt::LeftButton);

    // Still null if no modal widget appeared, and a different pointer if another one did.
    QCOMPARE(shown, fileDialog);
    QCOMPARE(texts,
             QStringList({accept, QStringLiteral("Abbrechen"), QStringLiteral("Suchen in:")}));
}

void TestTranslations::designedTextsStayEnglish()
{
    const auto* pages = m_form->findChild<QTabWidget*>(QStringLiteral("PageControl1"));
    QVERIFY(pages);
    QCOMPARE(pages->tabText(0), QStringLiteral("Single IP"));
    QCOMPARE(pages->tabText(1), QStringLiteral("Multiple IP's"));
    // Writing out std::pair once settles the element type of the list, which lets the other
    // entries be plain braces.
    for (const auto& [name, caption] : {std::pair{"Button1", "DNS"},
                                        {"Button3", "Select Input File"},
                                        {"Button5", "Help"},
                                        {"Button2", "Quit"}})
        QCOMPARE(m_form->findChild<QPushButton*>(QLatin1String(name))->text(),
                 QLatin1String(caption));
}

QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
