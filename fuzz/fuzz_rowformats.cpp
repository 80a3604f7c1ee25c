// Fuzzes the row writers: each input becomes a row, written in every format, and
// each format's reader must give the row back. A JSON line parses and its strings
// decode to the bytes by the writer's rule (valid UTF-8 kept, every other byte as
// the code point of its value); a CSV record parses by RFC 4180 into its fields; a
// TSV field holds no TAB or line end and unescapes to its text. A log row is the
// line, or the name and the line after its first field. Written for a terminal,
// no format leaves a control character (a log row keeps its line end).
//
// The input: one byte for the outcome (its high bit: every name, the host name's
// spaces parting them), one each for the lengths of the host name
// and of the address asked, those two, then the line (the rest).
#include "ControlEscapes.h"
#include "FuzzCheck.h"
#include "RowFormats.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace {

// LookupOutcome's values run from 0 to its last, Stopped.
constexpr int OutcomeCount = static_cast<int>(LookupOutcome::Stopped) + 1;

LookupRow RowFromInput(const QByteArray& input)
{
    LookupRow row;
    if (input.isEmpty())
        return row;
    row.outcome =
        static_cast<LookupOutcome>((static_cast<unsigned char>(input[0]) & 0x7f) % OutcomeCount);
    qsizetype at = 3;
    const auto take = [&](qsizetype lengthAt) {
        if (lengthAt >= input.size() || at >= input.size())
            return QByteArray();
        const qsizetype length = static_cast<unsigned char>(input[lengthAt]);
        const QByteArray part = input.mid(at, length);
        at += part.size();
        return part;
    };
    row.hostName = take(1);
    row.askedAddress = take(2);
    if (at < input.size())
        row.line = input.sliced(at);
    return row;
}

// The code point of the valid UTF-8 sequence at `at` and its length, found by
// decoding and then refusing overlong forms, surrogates and values past U+10FFFF.
std::optional<std::pair<char32_t, qsizetype>> DecodeUtf8(const QByteArray& bytes, qsizetype at)
{
    static constexpr char32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char first = byte(at);
    const int length = first >= 0xf8   ? 0
                       : first >= 0xf0 ? 4
                       : first >= 0xe0 ? 3
                       : first >= 0xc0 ? 2
                                       : 0;
    if (length == 0 || at + length > bytes.size())
        return std::nullopt;
    char32_t value = first & (0x7f >> length);
    for (qsizetype i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80)
            return std::nullopt;
        value = value << 6 | (byte(at + i) & 0x3f);
    }
    if (value < Smallest[length] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return std::nullopt;
    return std::pair{value, qsizetype(length)};
}

// The text that a JSON string of `bytes` must decode to.
QString JsonText(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        const auto sequence = byte < 0x80 ? std::nullopt : DecodeUtf8(bytes, at);
        const char32_t codePoint = sequence ? sequence->first : byte;
        if (QChar::requiresSurrogates(codePoint)) {
            text += QChar(QChar::highSurrogate(codePoint));
            text += QChar(QChar::lowSurrogate(codePoint));
        } else {
            text += QChar(char16_t(codePoint));
        }
        at += sequence ? sequence->second : 1;
    }
    return text;
}

bool ShowsNoControlCharacter(QStringView text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f))
            return false;
    return true;
}

bool HoldsNoControlByte(const QByteArray& bytes)
{
    for (const char c : bytes)
        if (IsControlByte(static_cast<unsigned char>(c)))
            return false;
    return true;
}

QByteArray Written(const LookupRow& row, RowFormat format, bool forTerminal)
{
    QByteArray out;
    RowWriter({format, forTerminal, !row.names.isEmpty()}).append(out, row);
    return out;
}

void CheckJsonLine(const LookupRow& row)
{
    const QByteArray written = Written(row, RowFormat::JsonLines, false);
    // Valid UTF-8 with every control character escaped: one line, safe to show.
    const QString text = QString::fromUtf8(written);
    FUZZ_CHECK(text.toUtf8() == written);
    FUZZ_CHECK(ShowsNoControlCharacter(text));

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(written, &error);
    FUZZ_CHECK(error.error == QJsonParseError::NoError);
    FUZZ_CHECK(document.isObject());
    const QJsonObject object = document.object();
    FUZZ_CHECK(object.size() == (row.names.isEmpty() ? 4 : 5));
    FUZZ_CHECK(object.value(u"line") == JsonText(row.line));
    const QJsonValue address = object.value(u"address");
    FUZZ_CHECK(row.askedAddress.isEmpty() ? address.isNull()
                                          : address == JsonText(row.askedAddress));
    const QJsonValue name = object.value(u"name");
    const bool named =
        row.outcome == LookupOutcome::NameFound || row.outcome == LookupOutcome::NameUnconfirmed;
    FUZZ_CHECK(named ? name == JsonText(row.hostName) : name.isNull());
    if (!row.names.isEmpty()) {
        const QJsonArray names = object.value(u"names").toArray();
        FUZZ_CHECK(names.size() == row.names.size());
        for (qsizetype i = 0; i < names.size(); ++i)
            FUZZ_CHECK(names[i] == JsonText(row.names[i]));
    }
    const QByteArrayView outcome = RowWriter::outcomeName(row.outcome);
    FUZZ_CHECK(object.value(u"outcome") == QString::fromLatin1(outcome));
}

// A record by RFC 4180, strictly: a field is quoted, its quotes doubled, or holds
// no comma, quote, CR or LF. Nothing when the record breaks a rule.
std::optional<QByteArrayList> ParseCsvRecord(const QByteArray& record)
{
    QByteArrayList fields;
    qsizetype at = 0;
    for (;;) {
        QByteArray field;
        if (at < record.size() && record[at] == '"') {
            for (++at;; ++at) {
                if (at == record.size())
                    return std::nullopt; // no closing quote
                if (record[at] != '"') {
                    field += record[at];
                } else if (at + 1 < record.size() && record[at + 1] == '"') {
                    field += '"';
                    ++at;
                } else {
                    ++at;
                    break;
                }
            }
        } else {
            while (at < record.size() && record[at] != ',') {
                if (record[at] == '"' || record[at] == '\r' || record[at] == '\n')
                    return std::nullopt;
                field += record[at++];
            }
        }
        fields += field;
        if (at == record.size())
            return fields;
        if (record[at] != ',')
            return std::nullopt; // text after a closing quote
        ++at;
    }
}

// The text as a terminal is shown it: what `forTerminal` makes of a field.
QByteArray Shown(const QByteArray& text, bool forTerminal)
{
    if (!forTerminal)
        return text;
    QByteArray shown;
    AppendControlEscaped(shown, text);
    return shown;
}

void CheckCsvRecord(const LookupRow& row, bool forTerminal)
{
    const QByteArray written = Written(row, RowFormat::Csv, forTerminal);
    const auto fields = ParseCsvRecord(written);
    FUZZ_CHECK(fields.has_value());
    const QByteArrayList expected = {
        Shown(row.line, forTerminal), Shown(row.askedAddress, forTerminal),
        Shown(row.hostName, forTerminal), RowWriter::outcomeName(row.outcome).toByteArray()};
    FUZZ_CHECK(*fields == expected);
    FUZZ_CHECK(!forTerminal || HoldsNoControlByte(written));
}

// A TSV field's text: \\, \t, \n and \r back to the bytes they stand for.
std::optional<QByteArray> UnescapeTsvField(const QByteArray& field)
{
    QByteArray text;
    for (qsizetype at = 0; at < field.size(); ++at) {
        if (field[at] != '\\') {
            text += field[at];
            continue;
        }
        if (++at == field.size())
            return std::nullopt;
        switch (field[at]) {
        case '\\':
            text += '\\';
            break;
        case 't':
            text += '\t';
            break;
        case 'n':
            text += '\n';
            break;
        case 'r':
            text += '\r';
            break;
        default:
            return std::nullopt;
        }
    }
    return text;
}

void CheckTsvRecord(const LookupRow& row, bool forTerminal)
{
    const QByteArray written = Written(row, RowFormat::Tsv, forTerminal);
    const QByteArrayList fields = written.split('\t');
    FUZZ_CHECK(fields.size() == 3);
    for (const QByteArray& field : fields) {
        FUZZ_CHECK(!field.contains('\n') && !field.contains('\r'));
        FUZZ_CHECK(!forTerminal || HoldsNoControlByte(field));
    }
    FUZZ_CHECK(fields[2] == RowWriter::outcomeName(row.outcome));
    if (!forTerminal) {
        FUZZ_CHECK(UnescapeTsvField(fields[0]) == row.line);
        FUZZ_CHECK(UnescapeTsvField(fields[1]) == row.hostName);
    }
}

// The first field's length, up to a space or TAB, and whether it is an address
// alone as the address rules end it: no other white space or NUL in it, bar the
// line end.
std::pair<qsizetype, bool> FirstField(const QByteArray& line)
{
    qsizetype body = line.size();
    if (line.endsWith('\n'))
        --body;
    if (body > 0 && line[body - 1] == '\r')
        --body;
    qsizetype length = 0;
    while (length < body && line[length] != ' ' && line[length] != '\t')
        ++length;
    const QByteArray field = line.first(length);
    bool alone = length > 0;
    for (const char c : QByteArrayView("\0\n\v\f\r", 5))
        alone = alone && !field.contains(c);
    return {length, alone};
}

// The line, or the name and the line after its first field: exactly when a name
// was found for a first field that is the address alone.
void CheckLogRow(const LookupRow& row)
{
    const QByteArray written = Written(row, RowFormat::Log, false);
    const auto [length, alone] = FirstField(row.line);
    const bool named = row.outcome == LookupOutcome::NameFound && !row.hostName.isEmpty() && alone;
    FUZZ_CHECK(written == (named ? row.hostName + row.line.sliced(length) : row.line));
}

// For a terminal: no control byte but those of the line end, which stays.
void CheckTerminalLogRow(const LookupRow& row)
{
    const QByteArray written = Written(row, RowFormat::Log, true);
    QByteArray lineEnd = row.line.endsWith('\n') ? "\n" : "";
    if (row.line.chopped(lineEnd.size()).endsWith('\r'))
        lineEnd.prepend('\r');
    FUZZ_CHECK(written.endsWith(lineEnd));
    FUZZ_CHECK(HoldsNoControlByte(written.chopped(lineEnd.size())));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    LookupRow row = RowFromInput(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (size > 0 && (data[0] & 0x80) != 0 && !row.hostName.isEmpty())
        row.names = row.hostName.split(' ');

    CheckJsonLine(row);
    CheckLogRow(row);
    for (const bool forTerminal : {false, true}) {
        CheckCsvRecord(row, forTerminal);
        CheckTsvRecord(row, forTerminal);
    }

    // On a terminal, a list row shows the line's control characters escaped; the
    // name is as the lookup gives it, its control characters escaped already.
    const qsizetype nul = row.hostName.indexOf('\0');
    if (nul >= 0)
        row.hostName.truncate(nul);
    row.hostName = Shown(row.hostName, true);
    FUZZ_CHECK(HoldsNoControlByte(Written(row, RowFormat::List, true)));
    CheckTerminalLogRow(row);
    return 0;
}
