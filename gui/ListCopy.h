#pragma once

#include <QObject>
#include <QString>

class QAbstractItemView;

// Copy and Select All on a list box: extended selection, Ctrl+C and Ctrl+A, and a
// context menu with both. The copied text is the selected rows' text, one row a
// line, in list order; it is built from the list's bytes in one pass, so that a
// million rows copy in a moment.
class ListCopy : public QObject
{
    Q_OBJECT

public:
    // Installs both commands on `view`, as actions named Copy<number> and
    // SelectAll<number>.
    static void install(QAbstractItemView* view, int number);

    // The text of the rows selected in `view`, one row a line, in list order.
    static QString selectedText(const QAbstractItemView& view);

private:
    using QObject::QObject;
};
