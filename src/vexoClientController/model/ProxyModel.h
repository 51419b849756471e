#pragma once
// The sorting and filtering view over an OriginalModel that every list view
// of the client shows: hard filter roles collected into groups joined by
// "and"/"or", a free-text pattern searched in the searchable fields, and
// sorting by the SQL type of the field with an "id" tie-break. Refilters only
// when told and sorts only on sortRows/sort.
// Thread: GUI only. Owner: its controller item (a member).
#include "vexoClientController/model/HardFilterGroup.h"
#include "vexoClientController/model/HardFilterRole.h"

#include <QMap>
#include <QSharedPointer>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <mutex>

class OriginalModel;

class ProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(bool extendedSearch READ extendedSearch WRITE setExtendedSearch NOTIFY extendedSearchChanged)
    Q_PROPERTY(QString sortedRole READ sortedRole NOTIFY sortedRoleChanged)
    Q_PROPERTY(bool isPrepareMode READ isPrepareMode WRITE setIsPrepareMode NOTIFY isPrepareModeChanged)

public:
    ProxyModel();

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // A flat list: rows exist only under the invalid (root) parent.
    Q_INVOKABLE int rowCount(const QModelIndex& parent = QModelIndex()) const override;

    Q_INVOKABLE int checkValueByRole(const QString& role, const QVariant& value) const;
    Q_INVOKABLE int checkValueByRole(const QStringList& roles, const QVariantList& values) const;
    Q_INVOKABLE void setFilterPattern(const QString& filterPattern);
    Q_INVOKABLE void setFilterFields(const QStringList& filterRoleList);
    Q_INVOKABLE QVariant proxyData(int row, const QString& role) const;
    Q_INVOKABLE QVariant proxyData(const QString& parameterRole, const QString& parameter,
                                   const QString& valueRole) const;
    Q_INVOKABLE void invalidateFilter();
    Q_INVOKABLE void sortRows(const QString& role, Qt::SortOrder order);
    Q_INVOKABLE void sortRows();
    Q_INVOKABLE void appendHardFilterRole(const QString& role, const QString& operation,
                                          const QVariant& value,
                                          const QString& condition = QStringLiteral("and"),
                                          const QString& group_filter_name = QStringLiteral("default"));
    Q_INVOKABLE void removeHardFilterRole(const QString& role, const QString& value = QString());
    Q_INVOKABLE void setHardFilterRole(const QString& role, const QString& operation, const QVariant& value,
                                       const QString& condition = QStringLiteral("and"));
    Q_INVOKABLE void clearHardFilter();
    Q_INVOKABLE void appendHardFilterGroup(const QString& group, const QString& condition);
    Q_INVOKABLE void removeHardFilterGroup(const QString& group);
    Q_INVOKABLE void clearHardFilterGroup();
    Q_INVOKABLE void beginPrepare();
    Q_INVOKABLE void endPrepare();
    Q_INVOKABLE void setOriginalModel(OriginalModel* originalModel);
    Q_INVOKABLE int getFilterRowCount() const;

    bool extendedSearch() const;
    void setExtendedSearch(bool extendedSearch);
    QString sortedRole() const;
    bool isPrepareMode() const;
    void setIsPrepareMode(bool isPrepareMode);

signals:
    void extendedSearchChanged();
    void sortStarted();
    void sortFinished();
    void filterFinished();
    void sortedRoleChanged(QString sortedRole);
    void isPrepareModeChanged(bool isPrepareMode);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private slots:
    void onSourceModelChanged();
    void onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                       const QVector<int>& roles = QVector<int>());

private:
    void rebuildSearchFields();
    void refilterUnlessPreparing();
    int roleIndex(const QString& name) const;
    // SqlFldType of a field of the list model's data model, 0 when unknown.
    int fieldType(const QString& name) const;
    bool rolesAccept(int sourceRow) const;
    bool textAccepts(int sourceRow) const;

    template <class T> static qint64 nextKey(const QMap<qint64, T>& map)
    {
        return map.isEmpty() ? 0 : map.lastKey() + 1;
    }

    QStringList m_filterFields;
    QStringList m_searchFields;
    OriginalModel* m_originalModel = nullptr;
    QString m_sortedRole = QStringLiteral("id");
    QMap<qint64, QSharedPointer<HardFilterGroup>> m_groupFilterExp;
    QMap<qint64, QSharedPointer<HardFilterRole>> m_hardFilterRoles;
    bool m_isPrepareMode = false;
    std::mutex m_sortMutex;
    bool m_extendedSearch = true;
    int m_filterRowCount = 0;
};
