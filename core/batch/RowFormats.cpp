#include "RowFormats.h"

#include "ControlEscapes.h"
#include "RowText.h"

namespace {

// The length of the valid UTF-8 sequence at `at`, or 0 when there is none.
qsizetype Utf8SequenceLength(QByteArrayView bytes, qsizetype at)
{
    // Compared as unsigned: where char is signed, 0xc2 would be negative and fail the range tests
    // below.
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char first = byte(at);
    qsizetype length = 0;
    unsigned char low = 0x80, high = 0xbf; // the range of the second byte
    // 0xc0 and 0xc1 are left out because they could start nothing but overlong forms of ASCII.
    if (first >= 0xc2 && first <= 0xdf) {
        length = 2;
    } else if (first >= 0xe0 && first <= 0xef) {
        length = 3;
        if (first == 0xe0)
            low = 0xa0; // no overlong forms
        else if (first == 0xed)
            high = 0x9f; // no surrogates
    } else if (first >= 0xf0 && first <= 0xf4) {
        length = 4;
        // A second byte below 0x90 would encode a code point under U+10000, which three bytes
        // already hold.
        if (first == 0xf0)
            low = 0x90;
        else if (first == 0xf4)
            high = 0x8f; // nothing above U+10FFFF
    } else {
        return 0;
    }
    // The length test has to come first: a sequence cut off by the end of the bytes would
    // otherwise be read past it. With 5 bytes and 0xe2 at index 3, 3 + 3 > 5 gives 0.
    if (at + length > bytes.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xbf)
            return 0;
    return length;
}

// The names of a row: every name when it has them, else the one found, if any.
QList<QByteArray> NamesOf(const LookupRow& row)
{
    if (!row.names.isEmpty() || row.hostName.isEmpty())
        return row.names;
    return {row.hostName};
}

// The length of a line without its line end (LF, CR LF or CR).
qsizetype BodyLength(QByteArrayView line)
{
    qsizetype length = line.size();
    if (length > 0 && line[length - 1] == '\n')
        --length;
    if (length > 0 && line[length - 1] == '\r')
        --length;
    return length;
}

// The length of the first field: up to the first space or TAB, or the end.
qsizetype FirstFieldLength(QByteArrayView body)
{
    qsizetype length = 0;
    while (length < body.size() && body[length] != ' ' && body[length] != '\t')
        ++length;
    return length;
}

// The address rules end an address at any white space or NUL: a field that holds
// one of those is more than the address, and is not replaced.
bool IsAddressOnly(QByteArrayView field)
{
    for (const char c : field)
        if (c == '\0' || c == '\n' || c == '\v' || c == '\f' || c == '\r')
            return false;
    return true;
}

void AppendUnicodeEscape(QByteArray& out, unsigned codePoint)
{
    static constexpr char Hex[] = "0123456789abcdef";
    out += "\\u00";
    out += Hex[codePoint >> 4 & 15];
    out += Hex[codePoint & 15];
}

} // namespace

std::optional<RowFormat> ParseRowFormat(QByteArrayView name)
{
    if (name == "list")
        return RowFormat::List;
    if (name == "tsv")
        return RowFormat::Tsv;
    if (name == "csv")
        return RowFormat::Csv;
    if (name == "jsonl")
        return RowFormat::JsonLines;
    if (name == "log")
        return RowFormat::Log;
    return std::nullopt;
}

TextFileWriter::LineEnd RowLineEnd(RowFormat format, bool crlf)
{
    if (format == RowFormat::Log)
        return TextFileWriter::LineEnd::None;
    return crlf || format == RowFormat::Csv ? TextFileWriter::LineEnd::CrLf
                                            : TextFileWriter::LineEnd::Lf;
}

QByteArrayView RowWriter::outcomeName(LookupOutcome outcome)
{
    switch (outcome) {
    case LookupOutcome::NameFound:
        return "name-found";
    case LookupOutcome::NoName:
        return "no-name";
    case LookupOutcome::NotAnswered:
        return "not-answered";
    case LookupOutcome::ServerFailure:
        return "server-failure";
    case LookupOutcome::NameUnconfirmed:
        return "name-unconfirmed";
    case LookupOutcome::Stopped:
        return "stopped";
    case LookupOutcome::NotAnAddress:
        break;
    }
    return "not-an-address";
}

std::optional<QByteArray> RowWriter::header() const
{
    // The columns stand in the order in which append() writes the CSV fields, so the two must
    // change together.
    if (m_settings.format == RowFormat::Csv)
        return QByteArrayLiteral("line,address,name,outcome");
    return std::nullopt;
}

void RowWriter::appendText(QByteArray& out, QByteArrayView text) const
{
    if (m_settings.forTerminal)
        AppendControlEscaped(out, text);
    else
        out += text;
}

// A backslash, TAB, LF and CR escaped as \\, \t, \n and \r: a field never holds
// the separator or a line end.
void RowWriter::appendTsvField(QByteArray& out, QByteArrayView text) const
{
    // Escaped before appendText(), so the terminal pass meets a TAB or a line end already as a
    // backslash and a letter.
    QByteArray escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            escaped += c;
        }
    }
    appendText(out, escaped);
}

// RFC 4180: a field with a comma, a quote or a line end is quoted, its quotes doubled.
void RowWriter::appendCsvField(QByteArray& out, QByteArrayView text) const
{
    // Whether to quote is decided on the text as it will be shown, after any terminal escaping.
    // For example, a"b,c is written as "a""b,c".
    QByteArray shown;
    appendText(shown, text);
    const bool quoted =
        shown.contains(',') || shown.contains('"') || shown.contains('\r') || shown.contains('\n');
    if (!quoted) {
        out += shown;
        return;
    }
    out += '"';
    for (const char c : std::as_const(shown)) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

void RowWriter::appendJsonString(QByteArray& out, QByteArrayView bytes)
{
    out += '"';
    // Each branch moves `at` on by at least one byte, so malformed input cannot stall the loop.
    for (qsizetype at = 0; at < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte < 0x80) {
            if (byte == '"' || byte == '\\') {
                out += '\\';
                out += char(byte);
            } else if (IsControlByte(byte)) {
                AppendUnicodeEscape(out, byte);
            } else {
                out += char(byte);
            }
            ++at;
            continue;
        }
        const qsizetype length = Utf8SequenceLength(bytes, at);
        // C1 controls (U+0080 to U+009F, as UTF-8 or as single bytes) are escaped:
        // some terminals act on them.
        const bool c1 =
            length == 2 && byte == 0xc2 && static_cast<unsigned char>(bytes[at + 1]) < 0xa0;
        if (length > 0 && !c1) {
            out += bytes.sliced(at, length);
            at += length;
        } else if (c1) {
            AppendUnicodeEscape(out, static_cast<unsigned char>(bytes[at + 1]));
            at += 2;
        } else if (byte < 0xa0) {
            // A stray byte from 0x80 to 0x9f, which can start no valid sequence, gets the same
            // escape as the two-byte form of that control.
            AppendUnicodeEscape(out, byte);
            ++at;
        } else {
            // The code point of the byte's value, in UTF-8.
            out += char(0xc0 | byte >> 6);
            // A lone 0xe9 becomes C3 A9: 0xe9 >> 6 is 3 and 0xe9 & 0x3f is 0x29. One input byte is
            // used up, so the byte after it is examined afresh.
            out += char(0x80 | (byte & 0x3f));
            ++at;
        }
    }
    out += '"';
}

QByteArray RowWriter::listedName(const LookupRow& row, bool allNames)
{
    // The list shows only a name that counts.
    if (row.outcome == LookupOutcome::NameUnconfirmed)
        return {};
    return allNames ? NamesOf(row).join(' ') : row.hostName;
}

QList<QByteArray> RowWriter::unlistedNames(const LookupRow& row, bool allNames)
{
    if (row.outcome == LookupOutcome::NameUnconfirmed) {
        if (allNames)
            return NamesOf(row);
        return row.hostName.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{row.hostName};
    }
    if (!allNames)
        return {};
    // Names listed are split again at single spaces.
    const QList<QByteArray> names = NamesOf(row);
    for (const QByteArray& name : names)
        if (name.isEmpty() || name.contains(' '))
            return names;
    return {};
}

void RowWriter::takeNames(LookupRow& row, QByteArrayView listed, const QList<QByteArray>& unlisted,
                          bool allNames)
{
    QList<QByteArray> names = unlisted;
    if (names.isEmpty() && !listed.isEmpty())
        names =
            allNames ? listed.toByteArray().split(' ') : QList<QByteArray>{listed.toByteArray()};
    row.hostName = names.value(0);
    if (allNames)
        row.names = std::move(names);
}

QByteArray RowWriter::nameField(const LookupRow& row) const
{
    if (!m_settings.allNames)
        return row.hostName;
    return NamesOf(row).join(' ');
}

void RowWriter::appendJsonLine(QByteArray& out, const LookupRow& row) const
{
    out += "{\"line\":";
    appendJsonString(out, row.line);
    out += ",\"address\":";
    if (row.askedAddress.isEmpty())
        out += "null";
    else
        appendJsonString(out, row.askedAddress);
    out += ",\"name\":";
    // An unconfirmed name is kept: its outcome tells what it is worth.
    if (row.outcome == LookupOutcome::NameFound || row.outcome == LookupOutcome::NameUnconfirmed)
        appendJsonString(out, row.hostName);
    else
        out += "null";
    if (m_settings.allNames) {
        out += ",\"names\":[";
        const QList<QByteArray> names = NamesOf(row);
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (i > 0)
                out += ',';
            appendJsonString(out, names[i]);
        }
        out += ']';
    }
    out += ",\"outcome\":\"";
    out += outcomeName(row.outcome);
    out += "\"}";
}

// The line with its first field replaced by the name found; any other line as it
// is. The line end stays as read, and is not escaped for a terminal.
void RowWriter::appendLogRow(QByteArray& out, const LookupRow& row) const
{
    const QByteArrayView line(row.line);
    const QByteArrayView body = line.first(BodyLength(line));
    const QByteArrayView field = body.first(FirstFieldLength(body));
    const bool named = row.outcome == LookupOutcome::NameFound && !row.hostName.isEmpty() &&
                       !field.isEmpty() && IsAddressOnly(field);
    if (named) {
        out += row.hostName;
        appendText(out, body.sliced(field.size()));
    } else {
        appendText(out, body);
    }
    out += line.sliced(body.size());
}

void RowWriter::append(QByteArray& out, const LookupRow& row) const
{
    switch (m_settings.format) {
    case RowFormat::List: {
        const QByteArray listed = listedName(row);
        if (m_settings.forTerminal) {
            QByteArray shown;
            appendText(shown, row.line);
            out += BatchRowText(shown, listed);
        } else {
            out += BatchRowText(row.line, listed);
        }
        break;
    }
    case RowFormat::Tsv:
        appendTsvField(out, row.line);
        out += '\t';
        appendTsvField(out, nameField(row));
        out += '\t';
        out += outcomeName(row.outcome);
        break;
    case RowFormat::Csv:
        appendCsvField(out, row.line);
        out += ',';
        appendCsvField(out, row.askedAddress);
        out += ',';
        appendCsvField(out, nameField(row));
        out += ',';
        out += outcomeName(row.outcome);
        break;
    case RowFormat::JsonLines:
        appendJsonLine(out, row);
        break;
    case RowFormat::Log:
        appendLogRow(out, row);
        break;
    }
}
