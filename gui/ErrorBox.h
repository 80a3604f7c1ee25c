#pragma once

#include <QString>

class QWidget;

// The message with a full stop added when its last character sorts after ".".
QString WithFullStop(const QString& message);

// The default error box: the message with its full stop, the application title
// as caption, a critical icon and one OK button, modal.
void ShowErrorBox(const QString& message, const QString& caption, QWidget* parent);
