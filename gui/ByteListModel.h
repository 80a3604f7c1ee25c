#pragma once

#include "LookupOutcome.h"
#include "RowText.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QByteArrayView>
#include <QCache>
#include <QHash>
#include <cstdint>
#include <optional>
#include <vector>

// The items of a list box: 8-bit strings kept byte for byte in one buffer,
// shown decoded as the locale's text. Cheap for millions of items. A row may
// carry the outcome of its lookup and the address asked, kept beside the bytes
// in two bytes a row.
class ByteListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        // int of LookupOutcome; invalid for rows appended without one
        OutcomeRole = Qt::UserRole,
        // QString of the address asked (63.1.2.3 for 077.1.2.3); invalid when
        // nothing was asked
        AskedAddressRole = Qt::UserRole + 1,
        // QString of the text as drawn and measured: the whole row up to
        // ShownCharacters characters, else its beginning and an ellipsis
        ShownTextRole = Qt::UserRole + 2,
        // qlonglong of the characters of a row drawn shortened; invalid for the others
        ShortenedLengthRole = Qt::UserRole + 3,
    };

    // Rows of more characters than this are drawn and measured as their beginning:
    // laying out millions of characters would hold the window for seconds.
    static constexpr qsizetype ShownCharacters = 65536;

    // One row with the outcome of its lookup.
    struct Row
    {
        QByteArray item;
        LookupOutcome outcome = LookupOutcome::NotAnAddress;
        // Empty when nothing was asked.
        QByteArray askedAddress;
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    qsizetype count() const { return static_cast<qsizetype>(m_ends.size()); }
    QByteArray item(qsizetype row) const { return itemView(row).toByteArray(); }
    // The bytes of one item, valid until the list changes or the next call.
    QByteArrayView itemView(qsizetype row) const;
    // The length of one item in bytes.
    qsizetype itemSize(qsizetype row) const;
    // The outcome a row was appended with, if any.
    std::optional<LookupOutcome> outcome(qsizetype row) const;
    // The address asked for a row; empty when nothing was asked or not known.
    QByteArray askedAddress(qsizetype row) const;
    // The text of a row as drawn and measured (ShownTextRole).
    QString shownText(qsizetype row) const;
    // The characters of a row drawn shortened, 0 for a row drawn whole.
    qsizetype shortenedLength(qsizetype row) const;

    void append(const QByteArray& item);
    void append(const std::vector<QByteArray>& items);
    void append(const QByteArray& item, LookupOutcome outcome, const QByteArray& askedAddress);
    void append(const std::vector<Row>& rows);
    void clear();
    // Gives a row new bytes and a new outcome in place (a name found when asked
    // again); its address asked stays. Kept apart from the buffer, so that a
    // replaced row costs no move of the others.
    void replace(qsizetype row, const QByteArray& item, LookupOutcome outcome);
    // Gives a row a new outcome, its bytes as they are (asked again, failed again).
    void setOutcome(qsizetype row, LookupOutcome outcome);

private:
    // Beside each row: its outcome (NoOutcome when none), how the asked
    // address is found: none, the first `asked` bytes of the item (the common
    // case: the line is the address in its standard form), or kept apart; and
    // where a gap of GapBytes spaces (a batch row's) stood, left out of the buffer:
    // 0 for none, else its place plus one.
    struct RowInfo
    {
        std::uint8_t outcome;
        std::uint8_t asked;
        std::uint8_t gap;
    };
    static constexpr std::uint8_t NoOutcome = 0xff;
    static constexpr std::uint8_t AskedNone = 0;
    static constexpr std::uint8_t AskedApart = 0xff;
    static constexpr qsizetype GapBytes = BatchSeparatorBytes;

    qsizetype begin(qsizetype row) const { return row == 0 ? 0 : end(row - 1); }
    qsizetype end(qsizetype row) const
    {
        return m_chunkStarts[static_cast<std::size_t>(row / ChunkRows)] +
               m_ends[static_cast<std::size_t>(row)];
    }
    void push(const QByteArray& item, std::uint8_t outcome, const QByteArray& askedAddress);
    static QString shownTextOf(QByteArrayView item);
    void makeRoom(qsizetype bytes);

    QByteArray m_bytes;
    // Where each row ends in the buffer, counted from the start of its chunk of
    // ChunkRows rows: a row in the buffer has at most ApartBytes bytes, so a chunk
    // spans less than 4 GiB and 32 bits a row do.
    std::vector<std::uint32_t> m_ends;
    std::vector<qsizetype> m_chunkStarts;
    static constexpr qsizetype ChunkRows = 32768;
    std::vector<RowInfo> m_info;
    // Asked addresses that are not the start of their row's item, by row.
    QHash<qsizetype, QByteArray> m_askedApart;
    // Rows kept apart from the buffer, by row: those replaced in place, and those
    // of more than ApartBytes bytes.
    QHash<qsizetype, QByteArray> m_apart;
    static constexpr qsizetype ApartBytes = 65536;
    static_assert(ChunkRows * ApartBytes < (qsizetype{1} << 32));
    // A row put together again with its gap, for itemView().
    mutable QByteArray m_whole;
    // The text as drawn of the long rows drawn lately, by row.
    mutable QCache<qsizetype, QString> m_shownBeginnings{16};
};
