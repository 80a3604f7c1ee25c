#include "ColumnsView.h"

#include "FileDialog.h"
#include "ListCopy.h"
#include "RowOutcomes.h"
#include "RowTable.h"
#include "ViewMenu.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QSettings>

namespace {
const QString ColumnsKey = QStringLiteral("View/Columns");
// The actions of the table's Copy and Select All: Copy3, SelectAll3.
constexpr int TableNumber = 3;
} // namespace

bool LoadColumnsShown()
{
    return VarneloSettings()->value(ColumnsKey, false).toBool();
}

void SaveColumnsShown(bool shown)
{
    VarneloSettings()->setValue(ColumnsKey, shown);
}

ColumnsView::ColumnsView(QMainWindow& window, QWidget& list, ByteListModel& rows)
    : QObject(&window), m_list(list), m_table(new RowTable(list.parentWidget())),
      m_model(new RowTableModel(rows, this)),
      m_action(new QAction(QStringLiteral("&Columns"), this))
{
    m_table->setObjectName(QStringLiteral("ListView1"));
    m_table->setAccessibleName(list.accessibleName());
    m_table->setGeometry(list.geometry());
    m_table->setFont(list.font());
    m_table->setItemDelegate(new RowOutcomes(m_table));
    ListCopy::install(m_table, TableNumber);
    m_table->hide();
    QWidget::setTabOrder(&list, m_table);

    m_action->setObjectName(QStringLiteral("Columns1"));
    m_action->setCheckable(true);
    const QString tip =
        QStringLiteral("Shows the results of the input file as a table that sorts by a column");
    m_action->setStatusTip(tip);
    m_action->setToolTip(tip);
    ViewMenu(window)->addAction(m_action);
    m_action->setChecked(LoadColumnsShown());
    showColumns(m_action->isChecked());
    connect(m_action, &QAction::toggled, this, [this](bool shown) {
        showColumns(shown);
        SaveColumnsShown(shown);
    });
}

void ColumnsView::showColumns(bool shown)
{
    QWidget& hidden = shown ? m_list : static_cast<QWidget&>(*m_table);
    QWidget& visible = shown ? static_cast<QWidget&>(*m_table) : m_list;
    const bool focused = hidden.hasFocus();
    // The table follows the rows only while shown: a hidden one would keep a
    // header section for each of a million rows.
    m_table->setModel(shown ? m_model : nullptr);
    visible.setVisible(true);
    hidden.setVisible(false);
    if (focused)
        visible.setFocus();
}
