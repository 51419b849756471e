#pragma once
// The QML form of a client controller: a non-visual Qt Quick item, one per
// view, that sends the view's requests and receives the answers and pushes of
// its controller name. List answers clear and re-sort its list model; the
// view's handler adds the rows. qobject_cast to ClientController::ControllerBase
// reaches its plain base.
// Thread: GUI. Owner: the QML engine (created and destroyed with its view);
// the list and proxy models it points at are owned by the concrete controller
// or are program-wide static models.
#include "vexoClientController/controller/ControllerBase.h"

#include <QJsonObject>
#include <QQuickItem>
#include <QVariant>

class OriginalModel;
class ProxyModel;

namespace ClientController
{
class ControllerItemBase : public QQuickItem, public ControllerBase
{
    Q_OBJECT
    Q_INTERFACES(ClientController::ControllerBase)
    Q_PROPERTY(OriginalModel* originalModel READ originalModel CONSTANT)
    Q_PROPERTY(ProxyModel* proxyModel READ proxyModel CONSTANT)
    Q_PROPERTY(QString objectNumber READ objectNumber CONSTANT)
    Q_PROPERTY(QString controllerName READ controllerName CONSTANT)
    Q_PROPERTY(bool isStaticModel READ isStaticModel CONSTANT)
    Q_PROPERTY(bool useTrGetList READ useTrGetList WRITE setUseTrGetList)
    Q_PROPERTY(bool ignoreSrUpdated READ ignoreSrUpdated WRITE setIgnoreSrUpdated)
    Q_PROPERTY(bool ignoreSrInserted READ ignoreSrInserted WRITE setIgnoreSrInserted)

public:
    explicit ControllerItemBase(QQuickItem* parent = nullptr);
    ~ControllerItemBase() override;

    Q_INVOKABLE virtual void trGetList(QJsonObject mapParams = QJsonObject(), bool saveParams = true);
    virtual void onSaInfo(SpDto message);
    virtual void onSaGetList(SpDto message);
    // Sees every message before processMessage; does nothing here.
    virtual void preprocessMessage(SpDto message);

    bool processMessage(const QString& action, SpDto message) override;

    Q_INVOKABLE void clearParam4trGetList();
    Q_INVOKABLE void trInfo(QJsonObject mapParams = QJsonObject());
    Q_INVOKABLE void removeParamFromTrGetListParams(const QString& key);
    Q_INVOKABLE void sendBufferCmd(bool block4write = false);
    Q_INVOKABLE void onBufferCmd();
    Q_INVOKABLE void offBufferCmd();
    Q_INVOKABLE QVariant defaultFieldValue(const QString& field_name) const;

    OriginalModel* originalModel() const { return m_originalModel; }
    ProxyModel* proxyModel() const { return m_proxyModel; }
    bool isStaticModel() const { return m_isStaticModel; }
    bool useTrGetList() const { return m_useTrGetList; }
    void setUseTrGetList(bool value) { m_useTrGetList = value; }
    bool ignoreSrUpdated() const { return m_ignoreSrUpdated; }
    void setIgnoreSrUpdated(bool value) { m_ignoreSrUpdated = value; }
    bool ignoreSrInserted() const { return m_ignoreSrInserted; }
    void setIgnoreSrInserted(bool value) { m_ignoreSrInserted = value; }
    const QJsonObject& trGetListParams() const { return m_trGetListParams; }

signals:
    void saInfo(QJsonObject mapParams);
    void saGetList(QJsonObject mapParams);
    void srSetFieldValue(QJsonObject mapParams);
    void dataAtLeastLoadedChanged(bool dataAtLeastLoaded);

protected slots:
    // The concrete controller connects its router signal here.
    void onMessageReceived(QString actionName, SpDto mapParams);

protected:
    // For concrete controllers: the list model first, then its proxy.
    void setOriginalModel(OriginalModel* originalModel);
    void setProxyModel(ProxyModel* proxyModel);
    // Removes the list model's row whose "id" is the message's "id".
    void removeRowOfMessageId(const VexoCore::DTO& message);

    OriginalModel* m_originalModel = nullptr;
    ProxyModel* m_proxyModel = nullptr;
    bool m_isStaticModel = false;
    bool m_ignoreSrUpdated = true;
    bool m_ignoreSrInserted = true;
};
} // namespace ClientController
