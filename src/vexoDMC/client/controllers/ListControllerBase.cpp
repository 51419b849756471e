/*
 * Equips a controller with a list, the model in it and a proxy view. A subclass constructor calls
 * useOwnList or useSharedList and then connectRouter. Shared lists sit in one table under the
 * controller name, so items of one name use the same rows while each keeps its own proxy.
 */
#include "vexoDMC/client/controllers/ListControllerBase.h"

#include "vexoClientController/model/OriginalModel.h"
#include "vexoClientController/model/ProxyModel.h"
#include "vexoClientController/network/ClientNetworkSimple.h"
#include "vexoClientController/network/HandleReceivedMessagesBase.h"
#include "vexoModel/model/ModelBase.h"

#include <QHash>

namespace ClientController
{
namespace
{
// The shared lists by controller name; GUI thread only, never destroyed.
QHash<QString, OriginalModel*>& sharedLists()
{
    static QHash<QString, OriginalModel*> lists;
    return lists;
}
} // namespace

ListControllerBase::ListControllerBase(QQuickItem* parent) : ControllerDesktopBase(parent) {}

ListControllerBase::~ListControllerBase()
{
    // The view goes before the list it shows.
    m_proxy.reset();
    m_ownList.reset();
}

OriginalModel* ListControllerBase::sharedList(const QString& key)
{
    // Uses value() because operator[] would add an empty entry for an unknown key.
    return sharedLists().value(key, nullptr);
}

void ListControllerBase::useOwnList(const QString& controllerName, const ModelMaker& make)
{
    m_ownList = std::make_unique<OriginalModel>();
    m_proxy = std::make_unique<ProxyModel>();
    m_controllerName = controllerName;
    m_model = make();
    m_ownList->setModel(m_model);
    setOriginalModel(m_ownList.get());
    setProxyModel(m_proxy.get());
}

void ListControllerBase::useSharedList(const QString& controllerName, const ModelMaker& make)
{
    m_proxy = std::make_unique<ProxyModel>();
    m_controllerName = controllerName;
    m_isStaticModel = true;
    // A reference into the table, null for a new name, so assigning to it below fills the entry
    // itself.
    OriginalModel*& list = sharedLists()[controllerName];
    if (list && list->model())
    {
        // Later items take the existing model, and their maker is not called.
        m_model = list->model();
    }
    else
    {
        if (!list)
            list = new OriginalModel();
        m_model = make();
        list->setModel(m_model);
    }
    setOriginalModel(list);
    setProxyModel(m_proxy.get());
}

void ListControllerBase::connectRouter(const char* routerSignal)
{
    const QSharedPointer<ClientBase::HandleReceivedMessagesBase> router =
        clientNetwork()->handleReceivedMessages();
    // The signal is matched by its text at run time, so a wrong signature fails here and not when
    // compiling.
    connect(router.data(), routerSignal, this, SLOT(onMessageReceived(QString, SpDto)));
}
} // namespace ClientController
