#include "SaveTypes.h"

#include "Application.h"
#include "ByteListModel.h"
#include "RowFormats.h"
#include "TextFileWriter.h"

#include <optional>

namespace {

struct SaveType
{
    FileDialog::FileType fileType;
    // Nothing: the list as shown.
    std::optional<RowFormat> format;
};

const QList<SaveType>& Types()
{
    static const QList<SaveType> types = {
        {{QStringLiteral("Text, as listed (*)"), {}, QStringLiteral("text")}, std::nullopt},
        {{QStringLiteral("CSV (*.csv)"), QStringLiteral("csv"), QStringLiteral("csv")},
         RowFormat::Csv},
        {{QStringLiteral("TSV (*.tsv)"), QStringLiteral("tsv"), QStringLiteral("tsv")},
         RowFormat::Tsv},
        {{QStringLiteral("JSON lines (*.jsonl)"), QStringLiteral("jsonl"), QStringLiteral("jsonl")},
         RowFormat::JsonLines},
    };
    return types;
}

// Rows written between looks at the clock.
constexpr qsizetype RowsBetweenLooks = 256;

// The rows in `format`, each as varnelo-cli writes it with or without every name,
// as the row was looked up; with the window's events passed when due: it repaints
// and takes Esc and the menus, other input is dropped (OnlyWaysOut), so that the
// list stays as it is. A list cleared meanwhile all the same (by a nested batch)
// ends the save unwritten.
void WriteRows(TextFileWriter& file, RowFormat format, const ByteListModel& list)
{
    const RowWriter writer({.format = format});
    const RowWriter everyNameWriter({.format = format, .allNames = true});
    if (const auto header = writer.header())
        file.writeLine(*header);
    const OnlyWaysOut waysOut;
    const qsizetype rows = list.count();
    // A reset that leaves every row (View > Show: other rows shown) does not end it.
    bool cleared = false;
    const QObject context;
    QObject::connect(&list, &QAbstractItemModel::modelReset, &context,
                     [&] { cleared = cleared || list.count() < rows; });
    Application& application = Application::instance();
    QByteArray line;
    for (qsizetype row = 0; row < rows; ++row) {
        line.resize(0);
        (list.store().hasEveryName(row) ? everyNameWriter : writer)
            .append(line, list.lookupRow(row));
        file.writeLine(line);
        if (row % RowsBetweenLooks == 0 && application.eventsDue()) {
            application.processMessages();
            if (cleared)
                throw CommandStopped();
        }
    }
}

} // namespace

const QList<FileDialog::FileType>& SaveTypes()
{
    static const QList<FileDialog::FileType> fileTypes = [] {
        QList<FileDialog::FileType> offered;
        for (const SaveType& type : Types())
            offered << type.fileType;
        return offered;
    }();
    return fileTypes;
}

void SaveRows(const QString& fileName, int type, const ByteListModel& list)
{
    const SaveType& saved = Types().value(type, Types().constFirst());
    if (!saved.format) {
        SaveLines(fileName, list.count(), [&](qsizetype row) { return list.itemView(row); });
        return;
    }
    TextFileWriter file(fileName, RowLineEnd(*saved.format));
    WriteRows(file, *saved.format, list);
    file.commit();
}
