#include "FindBar.h"

#include "ByteListModel.h"
#include "RowTable.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

FindBar::FindBar(QAbstractItemView& list, int number, QWidget* parent)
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

void FindBar::alsoFindIn(QAbstractItemView& table)
{
    m_table = &table;
    table.installEventFilter(this);
}

QAbstractItemView& FindBar::shownView() const
{
    return m_table && m_table->isVisible() ? *m_table : m_list;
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
        shownView().setFocus(Qt::OtherFocusReason);
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_list || watched == m_table) {
        // Esc in the list reaches it only when File > Stop has nothing to stop.
        if (event->type() == QEvent::KeyPress && isVisible() &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            close();
            return true;
        }
        return false;
    }
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool escape = key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier;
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
    const RowFinder finder(m_edit->text().toLocal8Bit());
    if (finder.isEmpty()) {
        m_message->clear();
        emit found();
        return;
    }
    QAbstractItemView& view = shownView();
    if (!view.model())
        return;
    int from = view.currentIndex().isValid() ? view.currentIndex().row() : -1;
    // Typing looks at the current row first: the row before it is where to start.
    if (fromCurrent && from >= 0)
        from = (from == 0 ? view.model()->rowCount() : from) - 1;
    const qsizetype row = next(view, finder, from, direction);
    if (row < 0) {
        const QString message = QStringLiteral("No row holds \u201c%1\u201d").arg(m_edit->text());
        m_message->setText(QStringLiteral("Not found"));
        emit notFound(message);
        return;
    }
    m_message->clear();
    select(view, static_cast<int>(row));
    emit found();
}

qsizetype FindBar::next(const QAbstractItemView& view, const RowFinder& finder, int from,
                        RowFinder::Direction direction) const
{
    if (const auto* rows = qobject_cast<const ByteListModel*>(view.model()))
        return finder.next(rows->shownRows(), from, direction);
    // A table of the rows, in its own order.
    if (const auto* table = qobject_cast<const RowTableModel*>(view.model()))
        return finder.next(
            table->rows().store(), table->rowCount(),
            [table](qsizetype at) { return table->sourceRow(static_cast<int>(at)); }, from,
            direction);
    return -1;
}

// Selects `row` alone and scrolls to it.
void FindBar::select(QAbstractItemView& view, int row)
{
    const QModelIndex index = view.model()->index(row, 0);
    view.setCurrentIndex(index);
    view.selectionModel()->select(index,
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view.scrollTo(index);
}
