#include "RowFinder.h"

#include <array>
#include <cstring>

namespace {

// Each byte with ASCII capitals made small.
constexpr std::array<unsigned char, 256> Folding = [] {
    std::array<unsigned char, 256> folded{};
    for (int byte = 0; byte < 256; ++byte)
        folded[static_cast<std::size_t>(byte)] =
            static_cast<unsigned char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
    return folded;
}();

unsigned char Folded(char byte)
{
    return Folding[static_cast<unsigned char>(byte)];
}

} // namespace

RowFinder::RowFinder(QByteArrayView text)
{
    m_folded.resize(text.size());
    for (qsizetype at = 0; at < text.size(); ++at)
        m_folded[at] = static_cast<char>(Folded(text[at]));
    m_hasSpace = m_folded.contains(' ');
}

bool RowFinder::inText(QByteArrayView text) const
{
    const qsizetype length = m_folded.size();
    if (text.size() < length)
        return false;
    const char* const wanted = m_folded.constData();
    const auto first = static_cast<unsigned char>(wanted[0]);
    const char* const last = text.data() + (text.size() - length);
    for (const char* at = text.data(); at <= last; ++at) {
        if (Folded(*at) != first)
            continue;
        qsizetype same = 1;
        while (same < length && Folded(at[same]) == static_cast<unsigned char>(wanted[same]))
            ++same;
        if (same == length)
            return true;
    }
    return false;
}

bool RowFinder::holds(const RowStore& rows, qsizetype row) const
{
    if (m_folded.isEmpty())
        return false;
    // A text with a space may lie across a gap: the row put together again.
    if (m_hasSpace)
        return inText(rows.itemView(row));
    // Without one it lies before the gap or after it.
    const RowStore::Pieces pieces = rows.pieces(row);
    return inText(pieces.before) || (pieces.gap && inText(pieces.after));
}
