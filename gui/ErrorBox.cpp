#include "ErrorBox.h"

#include <QMessageBox>

QString WithFullStop(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void ShowErrorBox(const QString& message, const QString& caption, QWidget* parent)
{
    QMessageBox box(QMessageBox::Critical, caption, WithFullStop(message), QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}
