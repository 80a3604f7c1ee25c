#pragma once

#include <QObject>
#include <QStringList>

class QMimeData;
class QWidget;

// Takes local files dropped anywhere on a window, its line edits included, and
// reports them in the order given; text dropped on the window outside its line
// edits (which take it themselves) is reported too. Anything else (a web address)
// is ignored.
class FileDrop : public QObject
{
    Q_OBJECT

public:
    // Watches `window` and every widget inside it.
    explicit FileDrop(QWidget* window);

    // The local files among the dropped `data`, in order.
    static QStringList localFiles(const QMimeData* data);
    // Plain text that holds no address of a file or page: null otherwise.
    static QString plainText(const QMimeData* data);

signals:
    void dropped(const QStringList& fileNames);
    void textDropped(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether a drop of `data` on `watched` is taken here.
    static bool takes(const QObject* watched, const QMimeData* data);
};
