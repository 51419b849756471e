#include "ServerHarness.h"

#include "vexoServerController/controller/ControllerBase.h"
#include "vexoServerController/controller/MediaServerControllers.h"

#include "vexoCore/Utils.h"
#include "vexoCore/p2p/PeersManager.h"
#include "vexoCore/singleton/SpSingleton.h"
#include "vexoModel/model/ModelTableCreator.h"

#include <QSignalSpy>

ServerHarness::ServerHarness() : m_app(new TestAppFolder), m_log(new LogCapture) {}

ServerHarness::~ServerHarness()
{
    manager->shutdown();
    ServerController::ControllerBase::resetStatics();
    SpSingleton<PeersManager>::resetForTests();
    m_db.reset();
    m_log.reset();
    m_app.reset();
}

QString ServerHarness::emptyPwdHash()
{
    return VexoCore::Utils::getPwdHash(QString());
}

bool ServerHarness::start(QString* error, const QString& driver)
{
    auto fail = [error](const QString& why)
    {
        if (error)
            *error = why;
        return false;
    };
    try
    {
        m_app->settings()->setValue("server/isFirstRun", true);
        if (driver == QLatin1String("QSQLITE"))
            m_app->useSqlite();
        else
        {
            QString why;
            if (!m_backend.useFreshDatabase(driver, *m_app, &why))
                return fail(why);
        }
        m_db = VexoCore::DBSimple::initSpDB("MASTER", m_app->dataDir(), false);

        VexoModel::ModelBase::init("users", "userGroup", "userSession", ServerType::MediaServer);
        ServerController::ControllerBase::init("users", "userGroup", "userSession", ServerType::MediaServer);
        QVector<VexoModel::SpModel> models;
        ServerController::registerMediaServerControllers(models);
        VexoModel::ModelTableCreator().checkTables(models, m_db.data(), false);

        table = VexoCore::SharedPointerEx<VexoGlobalTableConnectionBase>(new VexoGlobalTableConnection);
        ServerController::ControllerBase::setSpVexoGlobalTableConnections(table);

        auto* peers = SpSingleton<PeersManager>::instance(nullptr);
        QObject::connect(
            peers, &PeersManager::connectionEstablishedSignal, peers,
            [peers](const QJsonObject& p) { peers->deallocatePeer(p.value("yourSocketId").toString()); },
            Qt::DirectConnection);

        manager->setParam("port", 0);
        manager->setSpVexoTcpServerBase(server);
        server->setSpVexoTcpServerManagerBase(manager);
        server->setParam("dataFolder", m_app->dataDir());
        manager->setSpVexoGlobalTableConnections(table);
        table->setSpVexoTcpServerBase(server);
        ServerController::ControllerBase::setSpVexoTcpServerManagerBase(manager);

        QSignalSpy ready(manager.data(), &VexoCore::VexoThreadBase::initFinished);
        QSignalSpy failed(manager.data(), &VexoCore::TcpServerManagerBase::listenFailed);
        manager->start();
        if (ready.isEmpty())
            ready.wait(15000);
        if (!failed.isEmpty() || !server->isListening())
            return fail("the TCP server does not listen");
        m_started = true;
        return true;
    }
    catch (const std::exception& e)
    {
        return fail(QString::fromStdString(e.what()));
    }
}

bool ServerHarness::signIn(WireTestClient& client, const QString& sign, const QString& sid)
{
    if (!client.isConnected() && !client.connectTo(port()))
        return false;
    client.send(VexoCore::DTO{{"FN", "auth_trAuth"}, {"sign", sign}, {"SID", sid}});
    VexoCore::DTO answer;
    return client.waitForFn("auth_saAuth", &answer) && answer.value("RES").toBool();
}
