#pragma once
// Common construction of the client's list controllers: the list model pair
// (own list per item, or one program-wide list per class shared by all items
// of that class, each item keeping its own sorting and filtering view) and
// the connection of the router's signal of the controller name.
// Thread: GUI. Owner: the QML engine (one item per view). The shared lists
// are created by the first item of a class and live until the program ends.
#include "vexoClientController/controller/ControllerDesktopBase.h"

#include <QSharedPointer>
#include <functional>
#include <memory>

class OriginalModel;
class ProxyModel;

namespace VexoModel
{
class ModelBase;
}

namespace ClientController
{
class ListControllerBase : public ControllerDesktopBase
{
    Q_OBJECT
public:
    explicit ListControllerBase(QQuickItem* parent = nullptr);
    ~ListControllerBase() override;

    // The program-wide list of a class (key: its controller name); null
    // before the first item of that class made it.
    static OriginalModel* sharedList(const QString& key);

protected:
    using ModelMaker = std::function<QSharedPointer<VexoModel::ModelBase>()>;
    // An own list over a new data model.
    void useOwnList(const QString& controllerName, const ModelMaker& make);
    // The class's shared list, made with a new data model on first use.
    void useSharedList(const QString& controllerName, const ModelMaker& make);
    // Connects the router's signal (SIGNAL() text) to onMessageReceived.
    void connectRouter(const char* routerSignal);

private:
    std::unique_ptr<OriginalModel> m_ownList;
    std::unique_ptr<ProxyModel> m_proxy;
};
} // namespace ClientController
