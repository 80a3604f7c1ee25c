#pragma once

#include "MessageText.h"

#include <QString>

class QWidget;

// The default error box: the message with its full stop, the application title
// as caption, a critical icon and one OK button, modal.
void ShowErrorBox(const QString& message, const QString& caption, QWidget* parent);
