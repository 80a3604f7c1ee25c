#pragma once

#include <QObject>
#include <QString>

class QAbstractItemView;
class QMimeData;

// Copy and Select All on a list box: extended selection, Ctrl+C and Ctrl+A, and a
// context menu with both. The copied text is the selected rows' text, one row a
// line, in list order (of a table of a list's rows, the list's rows in file
// order, however the table is sorted); it is built from the list's bytes in one pass and goes to
// the clipboard as those bytes, so that a million rows copy in a moment.
class ListCopy : public QObject
{
    Q_OBJECT

public:
    // Installs both commands on `view`, as actions named Copy<number> and
    // SelectAll<number>.
    static void install(QAbstractItemView* view, int number);

    // The text of the rows selected in `view`, one row a line, in list order.
    static QString selectedText(const QAbstractItemView& view);
    // The same as the clipboard gets it: of a byte list, its bytes as they are.
    static QMimeData* selectedData(const QAbstractItemView& view);

private:
    using QObject::QObject;
};
