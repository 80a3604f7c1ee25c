#include "HelpViewer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

constexpr QSize WindowSize(560, 480);
constexpr int PopupWidth = 320;

// A small note at a given place; any key or click closes it.
class PopupNote : public QLabel
{
public:
    PopupNote() : QLabel(nullptr, Qt::Popup | Qt::FramelessWindowHint)
    {
        setObjectName(QStringLiteral("HelpPopup"));
        setAttribute(Qt::WA_QuitOnClose, false);
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setMargin(6);
        setFixedWidth(PopupWidth);
        setBackgroundRole(QPalette::ToolTipBase);
        setForegroundRole(QPalette::ToolTipText);
        setAutoFillBackground(true);
    }

protected:
    void keyPressEvent(QKeyEvent*) override { close(); }
    void mousePressEvent(QMouseEvent*) override { close(); }
};

QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// The viewer's own page for a help file it cannot show; `found` is the file that
// exists but cannot be read, if any.
QString notFoundReport(const QString& found)
{
    if (!found.isEmpty())
        return QStringLiteral("<h3>Help document not readable</h3>"
                              "<p>The help document &ldquo;%1&rdquo; cannot be read.</p>")
            .arg(escaped(QDir::toNativeSeparators(found)));
    return QStringLiteral("<h3>Help not installed</h3><p>%1</p>")
        .arg(escaped(HelpViewer::notInstalledText()));
}

// The topics' anchors of a help document, by context number, from its
// <meta name="context" content="NUMBER ANCHOR"> lines.
QHash<std::uintptr_t, QString> ContextTopics(const QString& html)
{
    static const QRegularExpression map(
        QStringLiteral(R"(<meta\s+name="context"\s+content="\s*(\d+)\s+([^"\s]+)\s*"\s*/?>)"));
    QHash<std::uintptr_t, QString> topics;
    for (const QRegularExpressionMatch& entry : map.globalMatch(html))
        topics.insert(entry.captured(1).toULongLong(), entry.captured(2));
    return topics;
}

// The program's main window, which owns the help window.
QWidget* MainWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(widget))
            return widget;
    return nullptr;
}

} // namespace

HelpViewer::HelpViewer() = default;

HelpViewer::~HelpViewer()
{
    delete m_window.data();
}

QString HelpViewer::notInstalledText()
{
    return QStringLiteral("The help for Varnelo is not installed. To install it, install "
                          "Varnelo again from its package or with “make install”.");
}

QWidget* HelpViewer::window() const
{
    return m_window.data();
}

void HelpViewer::command(const QString& helpFile, unsigned command, std::uintptr_t data)
{
    switch (command) {
    case HELP_FINDER:
        showContents(helpFile);
        break;
    case HELP_CONTEXT:
        showContents(helpFile);
        showTopic(data);
        break;
    case HELP_SETPOPUP_POS:
        // x in the low 16 bits, y in the high 16 bits, each a signed screen coordinate.
        m_popupPosition =
            QPoint(static_cast<qint16>(data & 0xFFFF), static_cast<qint16>((data >> 16) & 0xFFFF));
        break;
    case HELP_CONTEXTPOPUP:
        showContextPopup(helpFile, data);
        break;
    case HELP_QUIT:
        closeWindows();
        break;
    default:
        break; // commands the program never sends
    }
}

QStringList HelpViewer::searchFolders()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    QStringList folders{QDir::currentPath(), programFolder};
#ifdef VARNELO_DATA_DIR_FROM_BIN
    // The data folder where the installed tree puts it relative to the program, so an
    // installation moved to another prefix still finds its document.
    folders << QDir::cleanPath(programFolder + QLatin1Char('/') +
                               QStringLiteral(VARNELO_DATA_DIR_FROM_BIN));
#endif
    folders << QDir::cleanPath(QStringLiteral(VARNELO_DATA_DIR));
    folders.removeDuplicates();
    return folders;
}

QString HelpViewer::findHelpFile(const QString& helpFile)
{
    if (helpFile.isEmpty())
        return {};
    if (QDir::isAbsolutePath(helpFile))
        return QFileInfo(helpFile).isFile() ? helpFile : QString();
    for (const QString& folder : searchFolders()) {
        const QFileInfo candidate(QDir(folder).filePath(helpFile));
        if (candidate.isFile())
            return candidate.absoluteFilePath();
    }
    return {};
}

void HelpViewer::createWindow()
{
    // A dialog window of the main window: on top of it, with its icon, no task-bar
    // entry of its own; Esc closes it. It is never modal.
    QWidget* owner = MainWindow();
    m_window =
        new QDialog(owner, Qt::Dialog | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    m_window->setObjectName(QStringLiteral("HelpWindow"));
    m_window->setAttribute(Qt::WA_QuitOnClose, false);
    m_window->resize(WindowSize);

    m_browser = new QTextBrowser(m_window);
    m_browser->setObjectName(QStringLiteral("HelpBrowser"));
    m_browser->setOpenExternalLinks(false);
    auto* contents = new QPushButton(QStringLiteral("&Contents"), m_window);
    contents->setAutoDefault(false);
    QObject::connect(contents, &QPushButton::clicked, m_browser, [this] { showTop(); });
    QObject::connect(m_window, &QDialog::finished, m_window, [this] { restoreFocus(); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(contents);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(m_window);
    layout->addLayout(buttons);
    layout->addWidget(m_browser);
}

void HelpViewer::showTop()
{
    m_shownTopic.clear();
    m_browser->verticalScrollBar()->setValue(0);
}

// A context the document does not map leaves it at its top.
void HelpViewer::showTopic(std::uintptr_t context)
{
    const QString anchor = m_topics.value(context);
    if (anchor.isEmpty())
        return;
    m_shownTopic = anchor;
    m_browser->scrollToAnchor(anchor);
}

void HelpViewer::rememberFocus()
{
    if (!m_window->isVisible())
        m_focusBefore = nullptr;
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus->window() != m_window)
        m_focusBefore = focus;
}

// Only when the help window was the active one: a user who has gone back to
// another window meanwhile keeps the focus where it is.
void HelpViewer::restoreFocus()
{
    QWidget* const control = m_focusBefore;
    m_focusBefore = nullptr;
    QWidget* const active = QApplication::activeWindow();
    if (!control || !control->isVisible() || (active && active != m_window))
        return;
    control->activateWindow();
    control->setFocus(Qt::ActiveWindowFocusReason);
}

void HelpViewer::showContents(const QString& helpFile)
{
    if (!m_window)
        createWindow();
    rememberFocus();
    m_shownFile = findHelpFile(helpFile);
    m_topics.clear();
    QFile document(m_shownFile);
    if (!m_shownFile.isEmpty() && document.open(QIODevice::ReadOnly)) {
        const QString html = QString::fromUtf8(document.readAll());
        m_topics = ContextTopics(html);
        m_browser->setHtml(html);
        const QString title = m_browser->documentTitle();
        m_window->setWindowTitle(title.isEmpty() ? QFileInfo(m_shownFile).fileName() : title);
    } else {
        m_browser->setHtml(notFoundReport(m_shownFile));
        m_window->setWindowTitle(QStringLiteral("Varnelo Help"));
        m_shownFile.clear();
    }
    m_browser->clearHistory();
    // The document's contents stand at its top.
    showTop();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void HelpViewer::showContextPopup(const QString& helpFile, std::uintptr_t context)
{
    if (!m_popup)
        m_popup = std::make_unique<PopupNote>();
    QString text = QStringLiteral("There is no help topic for context %1").arg(context);
    if (findHelpFile(helpFile).isEmpty())
        text = notInstalledText();
    else
        text += QStringLiteral(" in \u201c%1\u201d.").arg(QFileInfo(helpFile).fileName());
    m_popup->setText(text);
    m_popup->adjustSize();
    m_popup->move(m_popupPosition);
    m_popup->show();
}

void HelpViewer::closeWindows()
{
    if (m_popup)
        m_popup->close();
    if (m_window)
        m_window->close();
}
