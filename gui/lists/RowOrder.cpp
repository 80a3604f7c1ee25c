#include "RowOrder.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cstring>
#include <tuple>

namespace {

unsigned char Folded(char byte)
{
    const auto c = static_cast<unsigned char>(byte);
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

int CompareLabels(const char* a, qsizetype aSize, const char* b, qsizetype bSize)
{
    const qsizetype common = std::min(aSize, bSize);
    for (qsizetype at = 0; at < common; ++at) {
        const unsigned char x = Folded(a[at]);
        const unsigned char y = Folded(b[at]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return aSize < bSize ? -1 : aSize > bSize ? 1 : 0;
}

// Where the last label of [begin, end) starts.
const char* LastLabel(const char* begin, const char* end)
{
    const void* dot = ::memrchr(begin, '.', static_cast<std::size_t>(end - begin));
    return dot ? static_cast<const char*>(dot) + 1 : begin;
}

// One name (no space in it), from its last label on.
int CompareOneName(QByteArrayView a, QByteArrayView b)
{
    const char* aBegin = a.data();
    const char* bBegin = b.data();
    const char* aEnd = aBegin + a.size();
    const char* bEnd = bBegin + b.size();
    for (;;) {
        const char* aLabel = LastLabel(aBegin, aEnd);
        const char* bLabel = LastLabel(bBegin, bEnd);
        if (const int order = CompareLabels(aLabel, aEnd - aLabel, bLabel, bEnd - bLabel))
            return order;
        const bool aDone = aLabel == aBegin;
        const bool bDone = bLabel == bBegin;
        if (aDone || bDone)
            return aDone == bDone ? 0 : aDone ? -1 : 1;
        aEnd = aLabel - 1;
        bEnd = bLabel - 1;
    }
}

// An address asked as a value: IPv4 in `low`, IPv6 in both halves.
struct AddressValue
{
    enum Family : std::uint8_t { V4, V6, None } family = None;
    std::uint64_t high = 0;
    std::uint64_t low = 0;
};

AddressValue ValueOf(QByteArrayView asked)
{
    std::array<char, INET6_ADDRSTRLEN + 1> text{};
    if (asked.isEmpty() || asked.size() >= static_cast<qsizetype>(text.size()))
        return {};
    std::memcpy(text.data(), asked.data(), static_cast<std::size_t>(asked.size()));
    std::array<unsigned char, 16> bytes{};
    if (::inet_pton(AF_INET, text.data(), bytes.data()) == 1)
        return {AddressValue::V4, 0,
                std::uint64_t{bytes[0]} << 24 | std::uint64_t{bytes[1]} << 16 |
                    std::uint64_t{bytes[2]} << 8 | bytes[3]};
    if (::inet_pton(AF_INET6, text.data(), bytes.data()) != 1)
        return {};
    AddressValue value{AddressValue::V6, 0, 0};
    for (int at = 0; at < 8; ++at) {
        value.high = value.high << 8 | bytes[static_cast<std::size_t>(at)];
        value.low = value.low << 8 | bytes[static_cast<std::size_t>(at + 8)];
    }
    return value;
}

// Names in a form whose bytes sort as CompareNamesFromRight orders them: each
// name's labels from the right, case folded, a label ended by LabelEnd, a name
// by NameEnd; the form's end reads as zeros, below both.
constexpr char NameEnd = 1;
constexpr char LabelEnd = 2;
// Names whose forms agree this far are ordered by the comparator.
constexpr qsizetype FormBytes = 256;

// The first `size` bytes of the form of `names` into `out`; the bytes written.
qsizetype FormOf(QByteArrayView names, char* out, qsizetype size)
{
    qsizetype written = 0;
    while (written < size && !names.isEmpty()) {
        const qsizetype space = names.indexOf(' ');
        const QByteArrayView name = space < 0 ? names : names.first(space);
        const char* begin = name.data();
        const char* end = begin + name.size();
        for (bool more = true; more && written < size;) {
            const char* label = LastLabel(begin, end);
            for (const char* at = label; at < end && written < size; ++at)
                out[written++] = static_cast<char>(Folded(*at));
            more = label != begin;
            if (written < size)
                out[written++] = more ? LabelEnd : NameEnd;
            end = label - 1;
        }
        names = space < 0 ? QByteArrayView() : names.sliced(space + 1);
    }
    return written;
}

int Compared(auto a, auto b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}

} // namespace

int CompareNamesFromRight(QByteArrayView a, QByteArrayView b)
{
    for (;;) {
        const qsizetype aSpace = a.indexOf(' ');
        const qsizetype bSpace = b.indexOf(' ');
        const QByteArrayView aFirst = aSpace < 0 ? a : a.first(aSpace);
        const QByteArrayView bFirst = bSpace < 0 ? b : b.first(bSpace);
        if (const int order = CompareOneName(aFirst, bFirst))
            return order;
        if (aSpace < 0 || bSpace < 0)
            return Compared(aSpace >= 0, bSpace >= 0);
        a = a.sliced(aSpace + 1);
        b = b.sliced(bSpace + 1);
    }
}

// The rank of rows without an outcome: the last.
constexpr int NoOutcomeRank = 7;

int OutcomeRank(std::optional<LookupOutcome> outcome)
{
    if (!outcome)
        return NoOutcomeRank;
    switch (*outcome) {
    case LookupOutcome::NameFound:
        return 0;
    case LookupOutcome::NameUnconfirmed:
        return 1;
    case LookupOutcome::NoName:
        return 2;
    case LookupOutcome::NotAnswered:
        return 3;
    case LookupOutcome::ServerFailure:
        return 4;
    case LookupOutcome::Stopped:
        return 5;
    case LookupOutcome::NotAnAddress:
        return 6;
    }
    return NoOutcomeRank;
}

int RowOrder::compareValues(std::uint32_t a, std::uint32_t b) const
{
    switch (m_column) {
    case RowColumn::Line:
        return Compared(m_store.lineNumber(a), m_store.lineNumber(b));
    case RowColumn::Outcome:
        return Compared(OutcomeRank(m_store.outcome(a)), OutcomeRank(m_store.outcome(b)));
    case RowColumn::Name: {
        QByteArrayView aName = m_store.nameView(a);
        // A name spelled out in the scratch buffer is kept from the next one.
        const QByteArray kept = m_store.isScratch(aName) ? aName.toByteArray() : QByteArray();
        if (!kept.isNull())
            aName = kept;
        return CompareNamesFromRight(aName, m_store.nameView(b));
    }
    case RowColumn::Address: {
        const AddressValue x = ValueOf(m_store.askedView(a));
        const AddressValue y = ValueOf(m_store.askedView(b));
        if (x.family != y.family)
            return Compared(x.family, y.family);
        if (const int high = Compared(x.high, y.high))
            return high;
        return Compared(x.low, y.low);
    }
    }
    return 0;
}

bool RowOrder::blank(std::uint32_t row) const
{
    switch (m_column) {
    case RowColumn::Name:
        return m_store.nameView(row).isEmpty();
    case RowColumn::Address:
        return m_store.askedView(row).isEmpty();
    case RowColumn::Outcome:
        return !m_store.outcome(row);
    case RowColumn::Line:
        break;
    }
    return false;
}

bool RowOrder::operator()(std::uint32_t a, std::uint32_t b) const
{
    // Rows without a value go last, in either direction.
    const bool aBlank = blank(a);
    const bool bBlank = blank(b);
    if (aBlank != bBlank)
        return bBlank;
    const int order = aBlank ? 0 : compareValues(a, b);
    if (order != 0)
        return m_descending ? order > 0 : order < 0;
    return a < b;
}

void RowOrder::sort(std::vector<std::uint32_t>& rows) const
{
    if (m_column == RowColumn::Address)
        sortByAddress(rows);
    else if (m_column == RowColumn::Outcome)
        sortByOutcome(rows);
    else if (m_column == RowColumn::Name)
        sortByName(rows);
    else
        std::sort(rows.begin(), rows.end(), *this);
}

// By compact keys made once: an IPv4 address with its row in 64 bits, an IPv6
// one in two words and its row; no address at all last.
void RowOrder::sortByAddress(std::vector<std::uint32_t>& rows) const
{
    struct V6Key
    {
        std::uint64_t high;
        std::uint64_t low;
        std::uint32_t row;
    };
    std::vector<std::uint64_t> v4;
    std::vector<V6Key> v6;
    std::vector<std::uint32_t> none;
    for (const std::uint32_t row : rows) {
        const AddressValue value = ValueOf(m_store.askedView(row));
        if (value.family == AddressValue::V4)
            v4.push_back((m_descending ? ~value.low & 0xffffffffu : value.low) << 32 | row);
        else if (value.family == AddressValue::V6)
            v6.push_back(m_descending ? V6Key{~value.high, ~value.low, row}
                                      : V6Key{value.high, value.low, row});
        else
            none.push_back(row);
    }
    std::sort(v4.begin(), v4.end());
    std::sort(v6.begin(), v6.end(), [](const V6Key& a, const V6Key& b) {
        return std::tie(a.high, a.low, a.row) < std::tie(b.high, b.low, b.row);
    });
    rows.clear();
    const auto addV4 = [&] {
        for (const std::uint64_t key : v4)
            rows.push_back(static_cast<std::uint32_t>(key));
    };
    const auto addV6 = [&] {
        for (const V6Key& key : v6)
            rows.push_back(key.row);
    };
    if (m_descending) {
        addV6();
        addV4();
    } else {
        addV4();
        addV6();
    }
    rows.insert(rows.end(), none.begin(), none.end());
}

// By the names' forms, eight bytes at a time: the rows sorted by the first eight,
// then each run of rows that agree on them by the next eight, and so on; runs
// that agree on the whole form's first FormBytes by the comparator.
void RowOrder::sortByName(std::vector<std::uint32_t>& rows) const
{
    struct Key
    {
        std::uint32_t high;
        std::uint32_t low;
        std::uint32_t row;
        bool operator<(const Key& other) const
        {
            return std::tie(high, low, row) < std::tie(other.high, other.low, other.row);
        }
        bool agrees(const Key& other) const { return high == other.high && low == other.low; }
    };
    std::vector<Key> keys;
    std::vector<std::uint32_t> blanks;
    keys.reserve(rows.size());
    for (const std::uint32_t row : rows) {
        if (m_store.nameView(row).isEmpty())
            blanks.push_back(row);
        else
            keys.push_back({0, 0, row});
    }
    const auto fill = [&](Key& key, qsizetype depth) {
        std::array<char, FormBytes + 8> form{};
        const qsizetype written = FormOf(m_store.nameView(key.row), form.data(), depth + 8);
        std::array<unsigned char, 8> bytes{};
        if (written > depth)
            std::memcpy(bytes.data(), form.data() + depth,
                        static_cast<std::size_t>(written - depth));
        key.high = std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
                   std::uint32_t{bytes[2]} << 8 | bytes[3];
        key.low = std::uint32_t{bytes[4]} << 24 | std::uint32_t{bytes[5]} << 16 |
                  std::uint32_t{bytes[6]} << 8 | bytes[7];
        if (m_descending) {
            key.high = ~key.high;
            key.low = ~key.low;
        }
    };
    // Runs still to sort: [first, last) agreeing on the form before `depth`.
    struct Run
    {
        std::size_t first;
        std::size_t last;
        qsizetype depth;
    };
    std::vector<Run> runs;
    if (keys.size() > 1)
        runs.push_back({0, keys.size(), 0});
    while (!runs.empty()) {
        const Run run = runs.back();
        runs.pop_back();
        const auto first = keys.begin() + static_cast<std::ptrdiff_t>(run.first);
        const auto last = keys.begin() + static_cast<std::ptrdiff_t>(run.last);
        if (run.depth >= FormBytes) {
            std::sort(first, last,
                      [this](const Key& a, const Key& b) { return (*this)(a.row, b.row); });
            continue;
        }
        for (auto key = first; key != last; ++key)
            fill(*key, run.depth);
        // Rows agreeing throughout stand in row order already.
        if (std::any_of(first + 1, last, [&](const Key& key) { return !key.agrees(*first); }))
            std::sort(first, last);
        // The form's end reads as zeros: rows agreeing on it have the same names.
        const std::uint32_t ended = m_descending ? ~0u : 0u;
        for (auto from = first; from != last;) {
            const auto to =
                std::find_if(from, last, [&](const Key& key) { return !key.agrees(*from); });
            if (to - from > 1 && (from->high != ended || from->low != ended))
                runs.push_back({static_cast<std::size_t>(from - keys.begin()),
                                static_cast<std::size_t>(to - keys.begin()), run.depth + 8});
            from = to;
        }
    }
    rows.clear();
    for (const Key& key : keys)
        rows.push_back(key.row);
    rows.insert(rows.end(), blanks.begin(), blanks.end());
}

// Counted by kind: the rows of each kind in the order they came.
void RowOrder::sortByOutcome(std::vector<std::uint32_t>& rows) const
{
    constexpr int Ranks = NoOutcomeRank + 1;
    std::array<std::size_t, Ranks + 1> starts{};
    for (const std::uint32_t row : rows)
        ++starts[static_cast<std::size_t>(OutcomeRank(m_store.outcome(row))) + 1];
    if (m_descending)
        // The last outcome (short of none at all) first: the counts taken in turn.
        std::reverse(starts.begin() + 1, starts.end() - 1);
    for (int rank = 1; rank <= Ranks; ++rank)
        starts[static_cast<std::size_t>(rank)] += starts[static_cast<std::size_t>(rank - 1)];
    std::vector<std::uint32_t> sorted(rows.size());
    for (const std::uint32_t row : rows) {
        int rank = OutcomeRank(m_store.outcome(row));
        if (m_descending && rank < Ranks - 1)
            rank = Ranks - 2 - rank;
        sorted[starts[static_cast<std::size_t>(rank)]++] = row;
    }
    rows.swap(sorted);
}

void RowOrder::merge(std::vector<std::uint32_t>& sorted, std::vector<std::uint32_t> added) const
{
    if (added.empty())
        return;
    std::sort(added.begin(), added.end(), *this);
    // Each added row's place found by a binary search, then one pass: a few rows
    // into a million cost their searches and one copy.
    std::vector<std::uint32_t> merged;
    merged.reserve(sorted.size() + added.size());
    auto from = sorted.begin();
    for (const std::uint32_t row : added) {
        const auto place = std::upper_bound(from, sorted.end(), row, *this);
        merged.insert(merged.end(), from, place);
        merged.push_back(row);
        from = place;
    }
    merged.insert(merged.end(), from, sorted.end());
    sorted.swap(merged);
}

// Rows without a value stand last in file order either way; the others come in
// reverse, and each run of rows that tie is turned back to file order.
void RowOrder::reverse(std::vector<std::uint32_t>& rows) const
{
    auto valued = rows.end();
    while (valued != rows.begin() && blank(*(valued - 1)))
        --valued;
    std::reverse(rows.begin(), valued);
    for (auto from = rows.begin(); from != valued;) {
        auto to = from + 1;
        while (to != valued && compareValues(*from, *to) == 0)
            ++to;
        std::reverse(from, to);
        from = to;
    }
}
