#pragma once

#include <QTableView>

// A list box: one column of items, one fixed-height row each, no headers or grid.
// A one-column table view, since it takes appended rows in constant time where a
// list view lays every row out again, which stalls the window on huge lists.
class ListBox : public QTableView
{
    Q_OBJECT

public:
    explicit ListBox(QWidget* parent = nullptr);
};
