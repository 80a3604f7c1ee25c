#pragma once

#include <QObject>

class ByteListModel;
class QAction;
class QMainWindow;
class QMenu;
class RowTable;
class RowTableModel;

// View > Columns (Columns1): the batch list shown as a table of line numbers,
// names, outcomes and addresses (ListView1, over the list's own rows), sortable by
// each, in the list's place and size while the list is hidden; off, the list as
// designed. Off at first; kept in the settings for the next run.
class ColumnsView : public QObject
{
    Q_OBJECT

public:
    ColumnsView(QMainWindow& window, QWidget& list, ByteListModel& rows);

    RowTable* table() const { return m_table; }
    QAction* action() const { return m_action; }

private:
    void showColumns(bool shown);

    QWidget& m_list;
    RowTable* const m_table;
    RowTableModel* const m_model;
    QAction* const m_action;
};

// Whether View > Columns was on at the end of the last run; off where nothing is kept.
bool LoadColumnsShown();
void SaveColumnsShown(bool shown);
