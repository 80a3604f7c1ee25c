#pragma once

#include <QString>

class ByteListModel;

// Writes every item of `items`, each followed by CR LF, to `fileName`. The file is
// written beside the target and renamed over it, so a failure leaves an existing
// file as it was. Throws Error("Cannot create file ...") or Error("Stream write error").
void SaveLines(const ByteListModel& items, const QString& fileName);
