#include "FindBar.h"

#include "ByteListModel.h"
#include "ListBox.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

FindBar::FindBar(ListBox& list, int number, QWidget* parent)
    : QWidget(parent), m_list(list), m_edit(new QLineEdit(this)), m_message(new QLabel(this))
{
    setObjectName(QStringLiteral("FindBar%1").arg(number));
    m_edit->setObjectName(QStringLiteral("FindEdit%1").arg(number));
    m_edit->setPlaceholderText(QStringLiteral("Find"));
    m_edit->setAccessibleName(QStringLiteral("Find in the list"));
    m_message->setObjectName(QStringLiteral("FindText%1").arg(number));
    auto* closeButton = new QToolButton(this);
    closeButton->setObjectName(QStringLiteral("FindClose%1").arg(number));
    closeButton->setText(QStringLiteral("\u00d7"));
    closeButton->setAutoRaise(true);
    closeButton->setAccessibleName(QStringLiteral("Close the find bar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_message);
    layout->addWidget(closeButton);
    connect(closeButton, &QToolButton::clicked, this, &FindBar::close);
    connect(m_edit, &QLineEdit::textEdited, this,
            [this] { find(RowFinder::Direction::Forwards, true); });
    m_edit->installEventFilter(this);
    m_list.installEventFilter(this);
    hide();
}

QString FindBar::text() const
{
    return m_edit->text();
}

void FindBar::open()
{
    show();
    m_edit->setFocus(Qt::ShortcutFocusReason);
    m_edit->selectAll();
}

void FindBar::close()
{
    const bool hadFocus = m_edit->hasFocus();
    hide();
    m_message->clear();
    if (hadFocus)
        m_list.setFocus(Qt::OtherFocusReason);
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_list) {
        // Esc in the list reaches it only when File > Stop has nothing to stop.
        if (event->type() == QEvent::KeyPress && isVisible() &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            close();
            return true;
        }
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool escape =
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
        key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier;
    // In the bar, Esc closes it before any shortcut (File > Stop) takes it.
    if (escape && event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    if (escape) {
        close();
        return true;
    }
    if (event->type() == QEvent::KeyPress &&
        (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        find(key->modifiers() & Qt::ShiftModifier ? RowFinder::Direction::Backwards
                                                  : RowFinder::Direction::Forwards,
             false);
        return true;
    }
    return false;
}

void FindBar::find(RowFinder::Direction direction, bool fromCurrent)
{
    const auto* rows = qobject_cast<const ByteListModel*>(m_list.model());
    if (!rows)
        return;
    const RowFinder finder(m_edit->text().toLocal8Bit());
    if (finder.isEmpty()) {
        m_message->clear();
        emit found();
        return;
    }
    int from = m_list.currentIndex().isValid() ? m_list.currentIndex().row() : -1;
    // Typing looks at the current row first: the row before it is where to start.
    if (fromCurrent && from >= 0)
        from = from == 0 ? static_cast<int>(rows->shownRows().count()) - 1 : from - 1;
    const qsizetype row = finder.next(rows->shownRows(), from, direction);
    if (row < 0) {
        const QString message = QStringLiteral("No row holds \u201c%1\u201d").arg(m_edit->text());
        m_message->setText(QStringLiteral("Not found"));
        emit notFound(message);
        return;
    }
    m_message->clear();
    select(static_cast<int>(row));
    emit found();
}

// Selects `row` alone and scrolls to it.
void FindBar::select(int row)
{
    const QModelIndex index = m_list.model()->index(row, 0);
    m_list.setCurrentIndex(index);
    m_list.selectionModel()->select(index, QItemSelectionModel::ClearAndSelect |
                                               QItemSelectionModel::Rows);
    m_list.scrollTo(index);
}
