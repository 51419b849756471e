#pragma once
// The in-memory table behind every list view of the desktop client: rows are
// maps from field name to value, kept ordered by integer "id", largest first;
// the role names are the field names of the controller's data model record.
// Thread: GUI only. Owner: its controller item (a member), or a program-wide
// static model shared by the items of one kind.
#include <QAbstractListModel>
#include <QSharedPointer>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <utility>

namespace VexoModel
{
class ModelBase;
}

class OriginalModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(qlonglong maxDtUtcLastUpdate READ maxDtUtcLastUpdate WRITE setMaxDtUtcLastUpdate)
    Q_PROPERTY(qlonglong limit READ limit CONSTANT)
    Q_PROPERTY(int rowCount READ rowCount NOTIFY rowCountChanged)
    Q_PROPERTY(bool dataAtLeastLoaded READ dataAtLeastLoaded WRITE setDataAtLeastLoaded NOTIFY
                   dataAtLeastLoadedChanged)

public:
    // Role number of a name that is not in the role list.
    static constexpr int MissingRole = Qt::UserRole;
    static constexpr int FirstRole = Qt::UserRole + 1;

    explicit OriginalModel(QObject* parent = nullptr);

    // Binds the data model record; the roles become its field names in name order.
    void setModel(const QSharedPointer<VexoModel::ModelBase>& model);
    QSharedPointer<VexoModel::ModelBase> model() const { return m_model; }

    // Role number of a field name (FirstRole + index), MissingRole when unknown.
    int roleIndex(const QString& name) const;
    const QStringList& roleList() const { return m_roleList; }

    // A flat list: rows exist only under the invalid (root) parent.
    Q_INVOKABLE int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE int checkValueByRole(const QString& role, const QVariant& value) const;
    Q_INVOKABLE int checkValueByRole(const QStringList& roles, const QVariantList& values) const;
    Q_INVOKABLE int findId(const QString& id) const;
    Q_INVOKABLE QVariantMap originalData(int row) const;
    Q_INVOKABLE QVariant originalData(int row, const QString& role) const;
    Q_INVOKABLE QVariant originalData(const QString& parameterRole, const QString& parameter,
                                      const QString& valueRole) const;
    Q_INVOKABLE void addRow(const QVariantMap& mapParams);
    Q_INVOKABLE void clear();
    Q_INVOKABLE void removeRow(int row, const QModelIndex& parent = QModelIndex());
    Q_INVOKABLE void delRow(const QString& id);
    Q_INVOKABLE QVariantList rows() const;
    Q_INVOKABLE QString roleTitle(const QString& role) const;
    Q_INVOKABLE void setRoleList(const QStringList& list);
    Q_INVOKABLE QString getFieldName(const QString& role) const;
    Q_INVOKABLE qlonglong getSeqNum(const QString& role) const;
    Q_INVOKABLE QStringList getRoleListForQml() const;
    Q_INVOKABLE void updateValue(const QString& id, const QString& role, const QVariant& value,
                                 bool useRefresh = true);
    Q_INVOKABLE void updateValue(int row, const QString& role, const QVariant& value, bool useRefresh = true);
    Q_INVOKABLE void refresh();
    Q_INVOKABLE qlonglong maxDtUtcLastUpdate() const;

    void setMaxDtUtcLastUpdate(qlonglong value);
    qlonglong limit() const;
    bool dataAtLeastLoaded() const;
    void setDataAtLeastLoaded(bool value);

    // A value as a 64-bit integer: numbers directly, texts parsed (0 when not a number).
    static qint64 toInt64(const QVariant& value, bool* ok = nullptr);

signals:
    void dataListChanged(int rowIndex);
    void rowCountChanged(int rowCount);
    void dataAtLeastLoadedChanged(bool dataAtLeastLoaded);

private:
    // Binary search over the rows (largest id first): (row, true) when the id
    // is present, else (insert position, false).
    std::pair<int, bool> findPosition(const QVariant& id) const;
    qint64 rowInt64(int row, const QString& role, bool* ok = nullptr) const;
    void trimToLimit();

    QVector<QVariantMap> m_rows;
    QStringList m_roleList;
    mutable QString m_lastMissingRole;
    qint64 m_maxDtUtcLastUpdate = 0;
    bool m_dataAtLeastLoaded = false;
    QSharedPointer<VexoModel::ModelBase> m_model;
};
