#include "StatusLine.h"

#include "BatchTally.h"

#include <QFileInfo>
#include <QMainWindow>
#include <QStatusBar>
#include <QStatusTipEvent>

StatusLine::StatusLine(QMainWindow& window, QStatusBar& bar, QWidget& progressBar)
    : QObject(&window), m_window(window), m_bar(bar), m_progressBar(progressBar)
{
    window.installEventFilter(this);
    progressBar.installEventFilter(this);
}

void StatusLine::show(const QString& text)
{
    m_text = text;
    m_bar.showMessage(text);
}

void StatusLine::note(const QString& text)
{
    m_bar.showMessage(text.isEmpty() ? m_text : text);
}

QString StatusLine::shownText(long long shown, long long rows)
{
    return QStringLiteral("%1 of %2 shown")
        .arg(BatchTexts::number(shown), BatchTexts::counted(rows, BatchWord::Row));
}

QString StatusLine::savedText(long long lines, const QString& fileName)
{
    return QStringLiteral("%1 saved to %2")
        .arg(BatchTexts::counted(lines, BatchWord::Line), QFileInfo(fileName).fileName());
}

bool StatusLine::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_progressBar && event->type() == QEvent::ToolTipChange) {
        show(m_progressBar.toolTip());
    } else if (watched == &m_window && event->type() == QEvent::StatusTip) {
        // A menu item's tip while the mouse is on it; the status line again after.
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        m_bar.showMessage(tip.isEmpty() ? m_text : tip);
        return true;
    }
    return QObject::eventFilter(watched, event);
}
