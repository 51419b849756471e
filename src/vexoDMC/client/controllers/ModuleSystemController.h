#pragma once
// The client's item for a "moduleSystem" controller, which no media server
// offers: six requests and their answers, handled only when addressed to
// this item. Registered for QML; no screen creates it.
// Thread: GUI. Owner: the QML engine.
#include "vexoDMC/client/controllers/ListControllerBase.h"

namespace ClientController
{
class ModuleSystemController : public ListControllerBase
{
    Q_OBJECT
public:
    explicit ModuleSystemController(QQuickItem* parent = nullptr);
    ~ModuleSystemController() override = default;

    bool processMessage(const QString& action, SpDto message) override;

    Q_INVOKABLE void trModuleList(VexoCore::DTO& mapParams);
    Q_INVOKABLE void trActiveModuleList(VexoCore::DTO& mapParams);
    Q_INVOKABLE void trModuleOn(VexoCore::DTO& mapParams);
    Q_INVOKABLE void trModuleOff(VexoCore::DTO& mapParams);
    Q_INVOKABLE void trGetParams(VexoCore::DTO& mapParams);
    Q_INVOKABLE void trSetParams(VexoCore::DTO& mapParams);

signals:
    void saModuleList(QJsonObject mapParams);
    void saActiveModuleList(QJsonObject mapParams);
    void saModuleOn(QJsonObject mapParams);
    void saModuleOff(QJsonObject mapParams);
    void saGetParams(QJsonObject mapParams);
    void saSetParams(QJsonObject mapParams);
};
} // namespace ClientController
