#pragma once
// What the table components use of a list controller item: its own list and
// proxy models over a small record, its object number and name, a remove
// request that is only recorded, and the answer and push signals, which the
// tests emit themselves.
// Thread: GUI. Owner: the QML object tree that declares it.
#include "vexoClientController/model/OriginalModel.h"
#include "vexoClientController/model/ProxyModel.h"
#include "vexoModel/model/ModelBase.h"

#include <QJsonObject>
#include <QQuickItem>

class TableControllerStandIn : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(OriginalModel* originalModel READ originalModel CONSTANT)
    Q_PROPERTY(ProxyModel* proxyModel READ proxyModel CONSTANT)
    Q_PROPERTY(QString objectNumber READ objectNumber CONSTANT)
    Q_PROPERTY(QString controllerName READ controllerName CONSTANT)
    Q_PROPERTY(bool isStaticModel MEMBER m_isStaticModel NOTIFY isStaticModelChanged)
    Q_PROPERTY(QVariantList removeRequests READ removeRequests NOTIFY removeRequestsChanged)
    Q_PROPERTY(int rowLimit READ rowLimit WRITE setRowLimit)
public:
    explicit TableControllerStandIn(QQuickItem* parent = nullptr);

    OriginalModel* originalModel() { return &m_original; }
    ProxyModel* proxyModel() { return &m_proxy; }
    QString objectNumber() const { return m_objectNumber; }
    QString controllerName() const { return QStringLiteral("testRecord"); }
    QVariantList removeRequests() const { return m_removeRequests; }
    int rowLimit() const { return int(m_record->limit()); }
    void setRowLimit(int limit) { m_record->setLimit(quint64(limit)); }

    Q_INVOKABLE void trRemove(QJsonObject mapParams = QJsonObject());

signals:
    void saGetList(QJsonObject mapParams);
    void saRemove(QJsonObject mapParams);
    void srRemoved(QJsonObject mapParams);
    void isStaticModelChanged();
    void removeRequestsChanged();

private:
    QSharedPointer<VexoModel::ModelBase> m_record;
    OriginalModel m_original;
    ProxyModel m_proxy;
    QString m_objectNumber;
    bool m_isStaticModel = false;
    QVariantList m_removeRequests;
};
