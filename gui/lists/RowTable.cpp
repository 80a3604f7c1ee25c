#include "RowTable.h"

#include "ByteListModel.h"
#include "RowOrder.h"
#include "RowOutcomes.h"

#include <QHeaderView>
#include <QTimer>
#include <algorithm>
#include <numeric>

namespace {
constexpr int ItemHeight = 13;
constexpr int LineWidth = 56;
constexpr int NameWidth = 170;
constexpr int OutcomeWidth = 100;

RowColumn SortedBy(int column)
{
    switch (column) {
    case RowTableModel::NameColumn:
        return RowColumn::Name;
    case RowTableModel::OutcomeColumn:
        return RowColumn::Outcome;
    case RowTableModel::AddressColumn:
        return RowColumn::Address;
    default:
        return RowColumn::Line;
    }
}

} // namespace

RowTableModel::RowTableModel(ByteListModel& rows, QObject* parent)
    : QAbstractTableModel(parent), m_rows(rows)
{
    connect(&rows, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex&, int first, int last) { rowsComing(first, last); });
    connect(&rows, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { rowsCame(first, last); });
    connect(&rows, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { rowsGoing(first, last); });
    connect(&rows, &QAbstractItemModel::rowsRemoved, this, [this] {
        if (m_sortColumn < 0)
            endRemoveRows();
    });
    connect(&rows, &QAbstractItemModel::modelAboutToBeReset, this, &RowTableModel::beginResetModel);
    connect(&rows, &QAbstractItemModel::modelReset, this, [this] {
        // Another filter keeps its rows from the order held; a cleared list
        // starts afresh.
        if (m_all.size() == static_cast<std::size_t>(m_rows.count())) {
            placeAllChanged();
            keepShown();
        } else {
            sortAll();
        }
        endResetModel();
    });
    connect(&rows, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                rowsChanged(topLeft.row(), bottomRight.row());
            });
    connect(&rows, &ByteListModel::storeRowsAppended, this,
            [this](qsizetype, qsizetype last) { storeRowsAppended(last); });
    connect(&rows, &ByteListModel::storeRowChanged, this, &RowTableModel::storeRowChanged);
}

int RowTableModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return m_sortColumn < 0 ? m_rows.rowCount() : static_cast<int>(shownOrder().size());
}

qsizetype RowTableModel::sourceRow(int row) const
{
    return m_sortColumn < 0 ? m_rows.storeRow(row)
                            : qsizetype{shownOrder()[static_cast<std::size_t>(row)]};
}

int RowTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString RowTableModel::outcomeText(LookupOutcome outcome)
{
    switch (outcome) {
    case LookupOutcome::NameFound:
        return QStringLiteral("Name found");
    case LookupOutcome::NoName:
        return QStringLiteral("No name");
    case LookupOutcome::NotAnswered:
        return QStringLiteral("Not answered");
    case LookupOutcome::NotAnAddress:
        return QStringLiteral("Not an address");
    case LookupOutcome::ServerFailure:
        return QStringLiteral("Server failure");
    case LookupOutcome::NameUnconfirmed:
        return QStringLiteral("Name unconfirmed");
    case LookupOutcome::Stopped:
        return QStringLiteral("Stopped");
    }
    return {};
}

QString RowTableModel::text(qsizetype row, int column) const
{
    const RowStore& store = m_rows.store();
    switch (column) {
    case LineColumn:
        return QString::number(store.lineNumber(row));
    case NameColumn:
        return QString::fromLocal8Bit(store.nameView(row));
    case OutcomeColumn:
        if (const auto outcome = store.outcome(row))
            return outcomeText(*outcome);
        return {};
    case AddressColumn:
        return QString::fromLatin1(store.askedView(row));
    default:
        return {};
    }
}

QVariant RowTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount)
        return {};
    const qsizetype row = sourceRow(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return text(row, index.column());
    case Qt::TextAlignmentRole:
        if (index.column() == LineColumn)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case Qt::ToolTipRole:
        return RowOutcomes::toolTip(m_rows.index(m_rows.viewRow(row)));
    case ByteListModel::OutcomeRole:
    case ByteListModel::AskedAddressRole:
        return m_rows.data(m_rows.index(m_rows.viewRow(row)), role);
    default:
        return {};
    }
}

QVariant RowTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case LineColumn:
        return QStringLiteral("Line");
    case NameColumn:
        return QStringLiteral("Name");
    case OutcomeColumn:
        return QStringLiteral("Outcome");
    case AddressColumn:
        return QStringLiteral("Address");
    default:
        return {};
    }
}

template <typename Reorder> void RowTableModel::relayout(Reorder&& reorder)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<qsizetype> sources;
    sources.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& index : before)
        sources.push_back(sourceRow(index.row()));
    reorder();
    if (!before.isEmpty()) {
        // Where each row now stands, for the rows that views hold on to.
        std::vector<std::uint32_t> place(static_cast<std::size_t>(m_rows.count()));
        for (int row = 0; row < rowCount(); ++row)
            place[static_cast<std::size_t>(sourceRow(row))] = static_cast<std::uint32_t>(row);
        QModelIndexList after;
        after.reserve(before.size());
        for (qsizetype at = 0; at < before.size(); ++at)
            after << index(static_cast<int>(place[static_cast<std::size_t>(sources[at])]),
                           before[at].column());
        changePersistentIndexList(before, after);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Another column sorts every row once; the same column keeps the order held,
// reversed when the direction turns.
void RowTableModel::sort(int column, Qt::SortOrder order)
{
    const int sortColumn = column < 0 || column >= ColumnCount ? -1 : column;
    relayout([&] {
        const bool sameColumn = sortColumn >= 0 && sortColumn == m_sortColumn;
        const bool reversed = order != m_order;
        if (sameColumn)
            placeAllChanged();
        m_sortColumn = sortColumn;
        m_order = order;
        if (!sameColumn) {
            sortAll();
            return;
        }
        if (reversed)
            this->order().reverse(m_all);
        keepShown();
    });
}

// Every row of the store in the order sorted by, and the rows shown kept from
// it; nothing held in file order.
void RowTableModel::sortAll()
{
    m_changed = {};
    m_all = {};
    if (m_sortColumn >= 0) {
        m_all.resize(static_cast<std::size_t>(m_rows.count()));
        std::iota(m_all.begin(), m_all.end(), 0u);
        order().sort(m_all);
    }
    keepShown();
}

// The rows changed since they were last placed, taken out of every row's order
// and merged in again where they now belong.
void RowTableModel::placeAllChanged()
{
    if (m_changed.empty())
        return;
    std::vector<bool> changed(m_all.size());
    for (const std::uint32_t row : m_changed)
        if (row < changed.size())
            changed[row] = true;
    m_changed = {};
    std::vector<std::uint32_t> rows;
    std::erase_if(m_all, [&](std::uint32_t row) {
        if (!changed[row])
            return false;
        rows.push_back(row);
        return true;
    });
    order().merge(m_all, std::move(rows));
}

// While filtered, the rows View > Show shows, kept from every row's order in one
// pass: no sort.
void RowTableModel::keepShown()
{
    const ShownRows& shown = m_rows.shownRows();
    m_filtered = m_sortColumn >= 0 && shown.isFiltered();
    m_shown = {};
    if (!m_filtered)
        return;
    std::vector<bool> isShown(static_cast<std::size_t>(m_rows.count()));
    for (qsizetype row = 0; row < shown.count(); ++row)
        isShown[static_cast<std::size_t>(shown.storeRow(row))] = true;
    m_shown.reserve(static_cast<std::size_t>(shown.count()));
    for (const std::uint32_t row : m_all)
        if (isShown[row])
            m_shown.push_back(row);
}

RowOrder RowTableModel::order() const
{
    return RowOrder(m_rows.store(), SortedBy(m_sortColumn), m_order == Qt::DescendingOrder);
}

// Rows to be shown: in file order where the list has them; sorted, last at first.
void RowTableModel::rowsComing(int first, int last)
{
    if (m_sortColumn < 0)
        beginInsertRows({}, first, last);
    else
        beginInsertRows({}, rowCount(), rowCount() + last - first);
}

// New rows stand last while they are inserted, then take their places. Filtered,
// rows that come are merged into every row's order as the store tells of them;
// rows shown again as they change are placed again there once events pass.
void RowTableModel::rowsCame(int first, int last)
{
    std::vector<std::uint32_t> added;
    if (m_sortColumn >= 0)
        for (int row = first; row <= last; ++row)
            added.push_back(static_cast<std::uint32_t>(m_rows.storeRow(row)));
    std::vector<std::uint32_t>& rows = shownOrder();
    rows.insert(rows.end(), added.begin(), added.end());
    endInsertRows();
    if (added.empty())
        return;
    relayout([&] {
        rows.resize(rows.size() - added.size());
        order().merge(rows, std::move(added));
    });
}

// Rows appended that every row's order lacks yet: those the filter hides (the
// rows shown joined it as they came).
void RowTableModel::storeRowsAppended(qsizetype last)
{
    if (m_sortColumn < 0)
        return;
    std::vector<std::uint32_t> added;
    for (auto row = static_cast<qsizetype>(m_all.size()); row <= last; ++row)
        added.push_back(static_cast<std::uint32_t>(row));
    order().merge(m_all, std::move(added));
}

// Rows the filter hides now: in file order as the list loses them; sorted, each
// from its place at once, the list's rows still there to say which they are.
void RowTableModel::rowsGoing(int first, int last)
{
    if (m_sortColumn < 0) {
        beginRemoveRows({}, first, last);
        return;
    }
    std::vector<std::uint32_t>& rows = shownOrder();
    for (int row = first; row <= last; ++row) {
        const auto going = static_cast<std::uint32_t>(m_rows.storeRow(row));
        const auto place = std::find(rows.begin(), rows.end(), going);
        if (place == rows.end())
            continue;
        const int at = static_cast<int>(place - rows.begin());
        beginRemoveRows({}, at, at);
        rows.erase(place);
        endRemoveRows();
    }
}

// Sorted, the rows changed are placed again (storeRowChanged), which repaints them.
void RowTableModel::rowsChanged(int first, int last)
{
    if (m_sortColumn < 0)
        emit dataChanged(index(first, 0), index(last, ColumnCount - 1));
}

// A changed row, shown or not, may belong elsewhere now: placed again once, for
// every row that changes before events pass.
void RowTableModel::storeRowChanged(qsizetype row)
{
    if (m_sortColumn < 0)
        return;
    if (m_changed.empty())
        QTimer::singleShot(0, this, &RowTableModel::placeChanged);
    m_changed.push_back(static_cast<std::uint32_t>(row));
}

void RowTableModel::placeChanged()
{
    if (m_changed.empty() || m_sortColumn < 0)
        return;
    relayout([&] {
        placeAllChanged();
        keepShown();
    });
}

RowTable::RowTable(QWidget* parent) : QTableView(parent)
{
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(ItemHeight);
    verticalHeader()->setDefaultSectionSize(ItemHeight);
    QHeaderView* header = horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    header->setHighlightSections(false);
    header->setSortIndicatorClearable(true);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    setSortingEnabled(true);
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

void RowTable::setModel(QAbstractItemModel* model)
{
    QTableView::setModel(model);
    if (!model)
        return;
    horizontalHeader()->resizeSection(RowTableModel::LineColumn, LineWidth);
    horizontalHeader()->resizeSection(RowTableModel::NameColumn, NameWidth);
    horizontalHeader()->resizeSection(RowTableModel::OutcomeColumn, OutcomeWidth);
}

// A table moves to the first or last column on Home and End: here they move by rows.
QModelIndex RowTable::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    if (cursorAction == MoveHome || cursorAction == MoveEnd)
        modifiers |= Qt::ControlModifier;
    return QTableView::moveCursor(cursorAction, modifiers);
}
