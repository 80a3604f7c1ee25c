#include "ListBoxAccessible.h"

#include "ListBox.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

namespace {

// One row of a list box.
class ListBoxRow : public QAccessibleInterface
{
public:
    ListBoxRow(ListBox* view, int row) : m_view(view), m_row(row) {}

    bool isValid() const override
    {
        return m_view && m_view->model() && m_row < m_view->model()->rowCount();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_view.data());
    }
    int row() const { return m_row; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || (t != QAccessible::Name && t != QAccessible::Value))
            return {};
        return index().data(Qt::DisplayRole).toString();
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect inView = m_view->visualRect(index());
        return QRect(m_view->viewport()->mapToGlobal(inView.topLeft()), inView.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.focusable = true;
        const QModelIndex item = index();
        state.selected = m_view->selectionModel() && m_view->selectionModel()->isRowSelected(m_row);
        state.focused = m_view->hasFocus() && m_view->currentIndex().row() == m_row;
        if (!m_view->viewport()->rect().intersects(m_view->visualRect(item))) {
            state.invisible = true;
            state.offscreen = true;
        }
        return state;
    }

private:
    QModelIndex index() const { return m_view->model()->index(m_row, 0); }

    QPointer<ListBox> m_view;
    const int m_row;
};

// The list box itself: its rows are its children, made when first asked for.
class ListBoxInterface : public QAccessibleWidget
{
public:
    explicit ListBoxInterface(ListBox* view) : QAccessibleWidget(view, QAccessible::List) {}
    ~ListBoxInterface() override { dropRows(); }

    int childCount() const override
    {
        const QAbstractItemModel* model = view()->model();
        return model ? model->rowCount() : 0;
    }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        if (m_resetCount != view()->resetCount()) {
            dropRows();
            m_resetCount = view()->resetCount();
        }
        QAccessible::Id& id = m_rows[index];
        if (!id)
            id = QAccessible::registerAccessibleInterface(new ListBoxRow(view(), index));
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child || child->role() != QAccessible::ListItem || child->parent() != this)
            return -1;
        const auto* row = static_cast<const ListBoxRow*>(child);
        return row->isValid() ? row->row() : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint inView = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex item = view()->indexAt(inView);
        return item.isValid() ? child(item.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        const QModelIndex current = view()->currentIndex();
        return view()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

private:
    ListBox* view() const { return static_cast<ListBox*>(widget()); }
    void dropRows() const
    {
        for (const QAccessible::Id id : std::as_const(m_rows))
            QAccessible::deleteAccessibleInterface(id);
        m_rows.clear();
    }

    mutable QHash<int, QAccessible::Id> m_rows;
    mutable int m_resetCount = 0;
};

QAccessibleInterface* ListBoxFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("ListBox"))
        if (auto* view = qobject_cast<ListBox*>(object))
            return new ListBoxInterface(view);
    return nullptr;
}

} // namespace

void InstallListBoxAccessible()
{
    QAccessible::installFactory(ListBoxFactory);
}
