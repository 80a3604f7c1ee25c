#pragma once

#include "FileDialog.h"

#include <QList>
#include <QString>

class ByteListModel;

// The file types that File > Save offers: the list as shown (the designed Save,
// the default), then varnelo-cli's formats CSV, TSV and JSON lines.
const QList<FileDialog::FileType>& SaveTypes();

// Writes the rows of `list` to `fileName` in the file type `type` (an index into
// SaveTypes()), through a temporary file renamed over the target as the designed
// Save does: a failure leaves an existing file as it was. The formats have the
// bytes that varnelo-cli writes for the same rows. Throws Error as SaveLines().
void SaveRows(const QString& fileName, int type, const ByteListModel& list);
