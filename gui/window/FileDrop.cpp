#include "FileDrop.h"

#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

FileDrop::FileDrop(QWidget* window) : QObject(window)
{
    window->setAcceptDrops(true);
    window->installEventFilter(this);
    // Line edits take dropped text themselves; a dropped file goes to the window.
    // Those of the window's dialogs keep theirs.
    for (QLineEdit* edit : window->findChildren<QLineEdit*>())
        if (edit->window() == window)
            edit->installEventFilter(this);
}

QStringList FileDrop::localFiles(const QMimeData* data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files << url.toLocalFile();
    return files;
}

QString FileDrop::plainText(const QMimeData* data)
{
    // Qt counts addresses (URLs) as text too.
    if (!data || data->hasUrls() || !data->hasText())
        return {};
    return data->text();
}

bool FileDrop::takes(const QObject* watched, const QMimeData* data)
{
    if (!localFiles(data).isEmpty())
        return true;
    return !qobject_cast<const QLineEdit*>(watched) && !plainText(data).isNull();
}

bool FileDrop::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!takes(watched, drag->mimeData()))
            break;
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!takes(watched, drop->mimeData()))
            break;
        drop->acceptProposedAction();
        const QStringList files = localFiles(drop->mimeData());
        if (files.isEmpty())
            emit textDropped(plainText(drop->mimeData()));
        else
            emit dropped(files);
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
