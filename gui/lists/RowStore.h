#pragma once

#include "LookupOutcome.h"
#include "LookupRow.h"
#include "RowText.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

// What a row's text does not tell of its lookup's names: whether every name was
// asked for, and the names the text does not show (RowWriter::unlistedNames).
struct RowNames
{
    bool every = false;
    QList<QByteArray> unlisted = {};
};

// The rows of a list: 8-bit strings kept byte for byte in one buffer, cheap for
// millions of rows. A row may carry the outcome of its lookup and the address
// asked, kept beside the bytes in three bytes a row with the place of its gap.
// Such a row's text is its line, a gap and the name found; where the line ends
// is found from the text again (the name after the last space, the gap before
// it), kept apart only for the rows where that rule does not hold. So are the
// names that the text does not show (RowWriter::unlistedNames), and a bit tells
// the rows that carry every name.
class RowStore
{
public:
    // Where a row's line ends and its name begins, in bytes of its text.
    using TextParts = RowTextParts;

    using Names = RowNames;

    // One row with the outcome of its lookup.
    struct Row
    {
        Row() = default;
        Row(QByteArray rowText, LookupOutcome rowOutcome, QByteArray asked,
            std::optional<TextParts> textParts = {}, Names rowNames = {})
            : text(std::move(rowText)), outcome(rowOutcome), askedAddress(std::move(asked)),
              parts(textParts), names(std::move(rowNames))
        {}

        QByteArray text;
        LookupOutcome outcome = LookupOutcome::NotAnAddress;
        // Empty when nothing was asked.
        QByteArray askedAddress;
        // Nothing: the text is a batch row's whose name has no space.
        std::optional<TextParts> parts;
        Names names;
    };

    // Rows are counted in chunks of this many, each with 32-bit ends.
    static constexpr qsizetype ChunkRows = 32768;
    // Rows of more bytes than this are kept apart from the buffer.
    static constexpr qsizetype ApartBytes = 65536;
    // A batch row's gap of spaces, kept as its place alone.
    static constexpr qsizetype GapBytes = BatchSeparatorBytes;
    // The last place where a gap is found: its place plus one fits a byte.
    static constexpr qsizetype LastGapAt = std::numeric_limits<std::uint8_t>::max() - 1;

    qsizetype count() const { return static_cast<qsizetype>(m_ends.size()); }
    QByteArray item(qsizetype row) const { return itemView(row).toByteArray(); }
    // The bytes of one row, valid until the store changes or the next call.
    QByteArrayView itemView(qsizetype row) const;
    // The length of one row in bytes.
    qsizetype itemSize(qsizetype row) const;
    // A row's text as it is kept, without a copy: `before`, then GapBytes spaces
    // when `gap`, then `after` (empty without a gap). Valid until the store changes.
    struct Pieces
    {
        QByteArrayView before;
        QByteArrayView after;
        bool gap = false;
    };
    Pieces pieces(qsizetype row) const;
    // The outcome a row was appended with, if any.
    std::optional<LookupOutcome> outcome(qsizetype row) const;
    // The address asked for a row; empty when nothing was asked.
    QByteArray askedAddress(qsizetype row) const;
    // A row as its lookup gave it: its line, name, outcome, address asked and, when
    // it carries every name, its names. A row appended without an outcome is all
    // line, with nothing asked.
    LookupRow lookupRow(qsizetype row) const;
    // The row was appended (or filled in) with every name of its address.
    bool hasEveryName(qsizetype row) const;
    // The name of a row with an outcome (every name, when it has several), the
    // address asked: views of the store's bytes, valid until the store changes.
    // The name of a row whose parts the store cannot point to is spelled out in the
    // scratch buffer, valid until the next call (isScratch tells).
    QByteArrayView nameView(qsizetype row) const;
    QByteArrayView askedView(qsizetype row) const;
    bool isScratch(QByteArrayView view) const { return view.data() == m_whole.constData(); }
    // The row's line number in its input, counted from 1: rows count from the last
    // start of an input before them (the first row starts one).
    qsizetype lineNumber(qsizetype row) const;
    // The next row appended starts an input of its own.
    void startInput();
    // The bytes the buffer holds: its rows less their gaps, not those kept apart.
    qsizetype bufferBytes() const { return m_bytes.size(); }

    // Every append comes down to this one.
    void append(const QByteArray& text, std::optional<LookupOutcome> outcome = std::nullopt,
                const QByteArray& askedAddress = {}, std::optional<TextParts> parts = {},
                const Names& names = {});
    void append(const std::vector<QByteArray>& texts);
    void append(const std::vector<Row>& rows);
    void clear();
    // Gives a row new bytes and a new outcome in place; its address asked stays,
    // and so do the end of its line and the start of its name (a name filled in).
    // Kept apart from the buffer, so that a replaced row costs no move of the others.
    // The row's names become `names`.
    void replace(qsizetype row, const QByteArray& text, LookupOutcome outcome,
                 const Names& names = {});
    // Gives a row a new outcome, its bytes as they are.
    void setOutcome(qsizetype row, LookupOutcome outcome);

private:
    // Beside each row: its outcome (NoOutcome when none), with EveryNameBit for a
    // row that carries every name; how the asked address
    // is found: none, the first `asked` bytes of the row (the common case: the
    // line is the address in its standard form), or kept apart; and where its gap
    // stood, left out of the buffer: NoGap, else its place plus one.
    struct RowInfo
    {
        std::uint8_t outcome;
        std::uint8_t asked;
        std::uint8_t gap;
    };
    static constexpr std::uint8_t NoOutcome = std::numeric_limits<std::uint8_t>::max();
    static constexpr std::uint8_t AskedNone = 0;
    static constexpr std::uint8_t AskedApart = std::numeric_limits<std::uint8_t>::max();
    static constexpr std::uint8_t NoGap = 0;
    static constexpr std::uint8_t EveryNameBit = 0x80;
    static_assert(static_cast<std::uint8_t>(LookupOutcome::Stopped) < EveryNameBit);

    const RowInfo& info(qsizetype row) const { return m_info[static_cast<std::size_t>(row)]; }
    RowInfo& info(qsizetype row) { return m_info[static_cast<std::size_t>(row)]; }
    qsizetype begin(qsizetype row) const { return row == 0 ? 0 : end(row - 1); }
    qsizetype end(qsizetype row) const
    {
        return m_chunkStarts[static_cast<std::size_t>(row / ChunkRows)] +
               m_ends[static_cast<std::size_t>(row)];
    }
    const QByteArray* apart(qsizetype row) const;
    TextParts parts(qsizetype row, QByteArrayView text) const;
    void keepParts(qsizetype row, QByteArrayView text, const TextParts& parts);
    // The outcome byte of a row with `names`, its unlisted names kept apart.
    std::uint8_t keepNames(qsizetype row, LookupOutcome outcome, const Names& names);
    std::uint8_t keepAsked(const QByteArray& text, const QByteArray& askedAddress);
    std::uint8_t keepText(const QByteArray& text, std::uint8_t asked);
    void makeRoom(qsizetype bytes);

    QByteArray m_bytes;
    // Where each row ends in the buffer, counted from the start of its chunk: a
    // row in the buffer has at most ApartBytes bytes, so a chunk spans less than
    // 4 GiB and 32 bits a row do.
    std::vector<std::uint32_t> m_ends;
    std::vector<qsizetype> m_chunkStarts;
    static_assert(ChunkRows * ApartBytes < (qsizetype{1} << 32));
    std::vector<RowInfo> m_info;
    // Asked addresses that are not the start of their row, by row.
    QHash<qsizetype, QByteArray> m_askedApart;
    // Rows kept apart from the buffer, by row: those replaced in place, and those
    // of more than ApartBytes bytes.
    QHash<qsizetype, QByteArray> m_apart;
    // The parts of the rows whose text does not tell them, by row: a single
    // lookup's row, a name with a space.
    QHash<qsizetype, TextParts> m_partsApart;
    // The names that a row's text does not show, by row: an unconfirmed row's, and
    // every name where one holds a space.
    QHash<qsizetype, QList<QByteArray>> m_namesApart;
    // The first row of each input after the first, in order.
    std::vector<qsizetype> m_inputStarts;
    // A row put together again with its gap, for itemView().
    mutable QByteArray m_whole;
};
