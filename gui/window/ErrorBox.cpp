#include "ErrorBox.h"

#include <QMessageBox>

void ShowErrorBox(const QString& message, const QString& caption, QWidget* parent)
{
    QMessageBox box(QMessageBox::Critical, caption, WithFullStop(message), QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}
