#pragma once
// Plain base of every client-side controller: identity ("_receiver"),
// controller name, data model, sending requests through the program's network
// object, and the program-wide command buffer.
// Thread: each controller is created and used in its program's one controller
// thread (the GUI thread in the client); sendAction only emits a signal that
// reaches the network thread queued. Owned by its QObject form or QML item.
#include "vexoCore/DTO.h"
#include "vexoCore/singleton/SharedPointerEx.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <string>

namespace VexoModel
{
class ModelBase;
}

namespace ClientBase
{
class ClientNetworkSimple;
}

namespace ClientController
{
class ControllerBase
{
public:
    ControllerBase();
    virtual bool processMessage(const QString& action, SpDto message);
    virtual ~ControllerBase();

    void sendAction(const QString& action, QJsonObject params);

    const QString& objectNumber() const { return m_objectNumber; }
    const QString& controllerName() const { return m_controllerName; }

    static void setClientNetwork(const VexoCore::SharedPointerEx<ClientBase::ClientNetworkSimple>& network);
    static VexoCore::SharedPointerEx<ClientBase::ClientNetworkSimple> clientNetwork();

    static void onBufferCmd();
    static void offBufferCmd();
    static void sendBufferCmd(bool blockThread);
    static bool isBufferCmd() { return s_bufferCmd; }

protected:
    QString m_objectNumber;
    QString m_controllerName;
    QSharedPointer<VexoModel::ModelBase> m_model;
    std::string m_logName = "main";
    QJsonObject m_trGetListParams;
    bool m_useTrGetList = false;

private:
    static VexoCore::SharedPointerEx<ClientBase::ClientNetworkSimple> s_clientNetwork;
    static bool s_bufferCmd;
    static QList<VexoCore::DTO> s_cmdBuffer;
};
} // namespace ClientController

Q_DECLARE_INTERFACE(ClientController::ControllerBase, "ClientController::ControllerBase")
