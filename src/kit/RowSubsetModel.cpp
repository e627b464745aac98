#include "kit/RowSubsetModel.h"

#include <algorithm>

RowSubsetModel::RowSubsetModel(QAbstractItemModel* source, QObject* parent) : QAbstractProxyModel(parent) {
    QAbstractProxyModel::setSourceModel(source);
    connect(source, &QAbstractItemModel::dataChanged, this, &RowSubsetModel::sourceDataChanged);
    connect(source, &QAbstractItemModel::headerDataChanged, this, &QAbstractItemModel::headerDataChanged);
    connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex&, int first, int last) { sourceRowsAboutToBeInserted(first, last); });
    connect(source, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { sourceRowsInserted(first, last); });
    connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { sourceRowsAboutToBeRemoved(first, last); });
    connect(source, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) { sourceRowsRemoved(first, last); });
    // A table model that moves its rows about says so as a reset; a layout change is taken as one too.
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, &RowSubsetModel::sourceAboutToBeReset);
    connect(source, &QAbstractItemModel::modelReset, this, &RowSubsetModel::sourceReset);
    connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this, &RowSubsetModel::sourceAboutToBeReset);
    connect(source, &QAbstractItemModel::layoutChanged, this, &RowSubsetModel::sourceReset);
}

void RowSubsetModel::showAll() {
    if (!m_choosing)
        return;
    beginResetModel();
    m_choosing = false;
    m_rows.clear();
    m_rows.shrink_to_fit();
    endResetModel();
}

void RowSubsetModel::showOnly(std::vector<int> rows) {
    beginResetModel();
    m_choosing = true;
    m_rows = std::move(rows);
    endResetModel();
}

int RowSubsetModel::placeOf(int sourceRow) const {
    return int(std::lower_bound(m_rows.begin(), m_rows.end(), sourceRow) - m_rows.begin());
}

int RowSubsetModel::viewRow(int sourceRow) const {
    if (sourceRow < 0 || sourceRow >= sourceModel()->rowCount())
        return -1;
    if (!m_choosing)
        return sourceRow;
    const int place = placeOf(sourceRow);
    return place < int(m_rows.size()) && m_rows[std::size_t(place)] == sourceRow ? place : -1;
}

int RowSubsetModel::sourceRow(int viewRow) const {
    if (viewRow < 0 || viewRow >= rowCount())
        return -1;
    return m_choosing ? m_rows[std::size_t(viewRow)] : viewRow;
}

int RowSubsetModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    return m_choosing ? int(m_rows.size()) : sourceModel()->rowCount();
}

int RowSubsetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : sourceModel()->columnCount();
}

QModelIndex RowSubsetModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex RowSubsetModel::parent(const QModelIndex&) const {
    return {};
}

QModelIndex RowSubsetModel::mapToSource(const QModelIndex& proxyIndex) const {
    if (!proxyIndex.isValid())
        return {};
    const int row = sourceRow(proxyIndex.row());
    return row < 0 ? QModelIndex() : sourceModel()->index(row, proxyIndex.column());
}

QModelIndex RowSubsetModel::mapFromSource(const QModelIndex& sourceIndex) const {
    if (!sourceIndex.isValid())
        return {};
    const int row = viewRow(sourceIndex.row());
    return row < 0 ? QModelIndex() : createIndex(row, sourceIndex.column());
}

QVariant RowSubsetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The columns are the source's whether or not any row is shown.
    if (orientation == Qt::Horizontal)
        return sourceModel()->headerData(section, orientation, role);
    const int row = sourceRow(section);
    return row < 0 ? QVariant() : sourceModel()->headerData(row, orientation, role);
}

void RowSubsetModel::sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                       const QList<int>& roles) {
    if (!topLeft.isValid() || !bottomRight.isValid())
        return;
    int first = topLeft.row(), last = bottomRight.row();
    if (m_choosing) {
        first = placeOf(first);
        last = placeOf(last + 1) - 1;
        if (first > last)
            return;
    }
    emit dataChanged(index(first, topLeft.column()), index(last, bottomRight.column()), roles);
}

void RowSubsetModel::sourceRowsAboutToBeInserted(int first, int last) {
    if (!m_choosing) {
        beginInsertRows({}, first, last);
        return;
    }
    const int place = placeOf(first);
    beginInsertRows({}, place, place + (last - first));
}

void RowSubsetModel::sourceRowsInserted(int first, int last) {
    if (m_choosing) {
        // New rows are the user's to see, whatever the choice.
        const int count = last - first + 1;
        const auto at = m_rows.begin() + placeOf(first);
        for (auto it = at; it != m_rows.end(); ++it)
            *it += count;
        std::vector<int> added(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            added[std::size_t(i)] = first + i;
        m_rows.insert(at, added.begin(), added.end());
    }
    endInsertRows();
}

void RowSubsetModel::sourceRowsAboutToBeRemoved(int first, int last) {
    if (!m_choosing) {
        beginRemoveRows({}, first, last);
        return;
    }
    const int from = placeOf(first), to = placeOf(last + 1) - 1;
    m_removing = from <= to;
    if (m_removing)
        beginRemoveRows({}, from, to);
}

void RowSubsetModel::sourceRowsRemoved(int first, int last) {
    if (!m_choosing) {
        endRemoveRows();
        return;
    }
    const int count = last - first + 1;
    const auto from = m_rows.begin() + placeOf(first);
    const auto to = m_rows.begin() + placeOf(last + 1);
    for (auto it = to; it != m_rows.end(); ++it)
        *it -= count;
    m_rows.erase(from, to);
    if (m_removing)
        endRemoveRows();
    m_removing = false;
}

void RowSubsetModel::sourceAboutToBeReset() {
    beginResetModel();
}

void RowSubsetModel::sourceReset() {
    if (m_choosing) {
        const int rows = sourceModel()->rowCount();
        m_rows.erase(std::lower_bound(m_rows.begin(), m_rows.end(), rows), m_rows.end());
    }
    endResetModel();
    if (m_choosing)
        emit sourceWasReset();
}
