#pragma once

#include <QObject>
#include <QString>

class QMainWindow;
class QStatusBar;
class QWidget;

// The window's status line: what a batch tells in the progress bar's tooltip
// (its progress with the line that rows wait for, its figures at the end, also
// when stopped) as it changes, and
// what a save wrote. While the mouse is on a menu item with a tip, the tip
// stands in its place. The status bar's accessible name is its message, and
// each change is announced, so a screen reader hears it.
class StatusLine : public QObject
{
public:
    StatusLine(QMainWindow& window, QStatusBar& bar, QWidget& progressBar);

    void show(const QString& text);
    const QString& text() const { return m_text; }
    // A passing note (Find's "No row holds ..."), shown in the status line's text's
    // place until the next text or until taken back with an empty note.
    void note(const QString& text);

    // "10,000 lines saved to names.txt": the count as a batch's figures give it,
    // the file by its name alone.
    static QString savedText(long long lines, const QString& fileName);
    // "1,234 of 10,000 rows shown": the batch list's rows that View > Show shows.
    static QString shownText(long long shown, long long rows);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMainWindow& m_window;
    QStatusBar& m_bar;
    QWidget& m_progressBar;
    QString m_text;
};
