#pragma once

#include <QByteArrayView>
#include <QString>
#include <functional>

// Writes `count` lines, line(0) to line(count - 1), each followed by CR LF, to
// `fileName`. The file is written beside the target and renamed over it, so a
// failure leaves an existing file as it was. Throws Error("Cannot create file ...")
// or Error("Stream write error").
void SaveLines(const QString& fileName, qsizetype count,
               const std::function<QByteArrayView(qsizetype)>& line);
