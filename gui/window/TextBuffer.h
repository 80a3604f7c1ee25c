#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

class TextFile;

// Bytes held in memory, read as a text file is: the lines that TextFile gives for
// a file of these bytes (CR LF, CR or LF ends a line; Ctrl-Z, NUL and a
// byte-order mark as in a file). `name` stands in for a path in errors.
std::unique_ptr<TextFile> TextInMemory(const QByteArray& bytes, const QString& name);
