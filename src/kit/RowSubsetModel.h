#pragma once

#include <QAbstractProxyModel>

#include <vector>

// A flat table model seen through a choice of its rows: all of them, or those named (ascending, from 0), in
// their order. A view on it edits the rows themselves; the model underneath is never changed by the choice.
// Rows added underneath while a choice holds join it, rows removed leave it; a reset underneath keeps the
// rows of the choice that still exist and says so (sourceWasReset), for whoever made the choice to make it
// again.
class RowSubsetModel : public QAbstractProxyModel {
    Q_OBJECT
public:
    explicit RowSubsetModel(QAbstractItemModel* source, QObject* parent = nullptr);

    bool isChoosing() const { return m_choosing; }
    void showAll();
    void showOnly(std::vector<int> rows);
    // The row of the view that shows source row (from 0), -1 when none does; and the other way.
    int viewRow(int sourceRow) const;
    int sourceRow(int viewRow) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    void sourceWasReset();

private:
    void sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles);
    void sourceRowsAboutToBeInserted(int first, int last);
    void sourceRowsInserted(int first, int last);
    void sourceRowsAboutToBeRemoved(int first, int last);
    void sourceRowsRemoved(int first, int last);
    void sourceAboutToBeReset();
    void sourceReset();
    // The place in m_rows of the first chosen row at or after sourceRow.
    int placeOf(int sourceRow) const;

    bool m_choosing = false;
    bool m_removing = false; // a removal underneath takes chosen rows
    std::vector<int> m_rows;
};
