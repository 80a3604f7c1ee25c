#pragma once

#include "LookupRow.h"
#include "TextFileWriter.h"

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

// The formats that batch rows are written in: varnelo-cli's output and the
// window's Save. Each row is appended to a buffer as bytes.
// Log: the line with its first field replaced by the name found, its line end
// kept as read (the line's own bytes hold it, see TextFile::setRawLines).
enum class RowFormat { List, Tsv, Csv, JsonLines, Log };

std::optional<RowFormat> ParseRowFormat(QByteArrayView name);

// How rows of `format` end: CSV with CR LF (RFC 4180), a log row with the line
// end it was read with (none added), the others with LF, or CR LF when asked.
TextFileWriter::LineEnd RowLineEnd(RowFormat format, bool crlf = false);

class RowWriter
{
public:
    struct Settings
    {
        RowFormat format = RowFormat::List;
        // Control characters of the line shown as \DDD, as the names have them:
        // for a terminal, which such bytes could otherwise drive.
        bool forTerminal = false;
        // Rows carry every name (LookupRow::names): JSON lines gain "names", the
        // name field of TSV and CSV holds them separated by single spaces.
        bool allNames = false;
    };

    explicit RowWriter(const Settings& settings) : m_settings(settings) {}

    // The line before the first row (the CSV header), if any.
    std::optional<QByteArray> header() const;
    // One row, without its line end (a log row: with the line's own).
    void append(QByteArray& out, const LookupRow& row) const;

    // The name that a list shows after a row's line: none for a name that does
    // not lead back to its address; with `allNames` every name, separated by
    // single spaces, else the first.
    static QByteArray listedName(const LookupRow& row, bool allNames = false);
    // The names that listedName() does not tell, for a list that keeps a row as its
    // text: an unconfirmed row's (with `allNames` every name, else the name found),
    // or every name when one would not split back from the names listed. Empty for
    // every other row.
    static QList<QByteArray> unlistedNames(const LookupRow& row, bool allNames = false);
    // The reverse of the two: the row's hostName and, with `allNames`, its names,
    // from the name `listed` and the names kept beside it.
    static void takeNames(LookupRow& row, QByteArrayView listed, const QList<QByteArray>& unlisted,
                          bool allNames = false);

    // "name-found", "no-name", "not-answered", "not-an-address", "server-failure",
    // "name-unconfirmed", "stopped" (a stop came while the row waited; it has no
    // name, so a list row shows its line alone and a log row stays as read).
    static QByteArrayView outcomeName(LookupOutcome outcome);
    // Bytes as a JSON string body: valid UTF-8 sequences kept, every other byte
    // carried as the code point of the same value (U+0080 to U+00FF, as Latin-1).
    static void appendJsonString(QByteArray& out, QByteArrayView bytes);

private:
    void appendText(QByteArray& out, QByteArrayView text) const;
    void appendTsvField(QByteArray& out, QByteArrayView text) const;
    void appendCsvField(QByteArray& out, QByteArrayView text) const;
    void appendJsonLine(QByteArray& out, const LookupRow& row) const;
    void appendLogRow(QByteArray& out, const LookupRow& row) const;
    // The name field of TSV and CSV: every name with allNames, else the first.
    QByteArray nameField(const LookupRow& row) const;

    Settings m_settings;
};
