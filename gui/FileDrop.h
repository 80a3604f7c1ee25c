#pragma once

#include <QObject>
#include <QStringList>

class QMimeData;
class QWidget;

// Takes local files dropped anywhere on a window, its line edits included, and
// reports them in the order given. Anything that is not a local file is ignored.
class FileDrop : public QObject
{
    Q_OBJECT

public:
    // Watches `window` and every widget inside it.
    explicit FileDrop(QWidget* window);

    // The local files among the dropped `data`, in order.
    static QStringList localFiles(const QMimeData* data);

signals:
    void dropped(const QStringList& fileNames);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
