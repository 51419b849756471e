#include "vexoDMS/server/threads/onfivSearchEngine/OnvifSearchThread.h"

#include "vexoDMS/helper/LogLine.h"
#include "vexoDMS/server/threads/onfivSearchEngine/OnvifSearchManager.h"
#include "vexoDMS/server/threads/onfivSearchEngine/onvifSearch.h"
#include "vexoDMS/server/threads/onfivSearchEngine/usbCamSearch.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoCore/SecretMask.h"
#include "vexoCore/db/DBSimple.h"
#include "vexoServerController/controller/DeviceController.h"
#include "vexoServerController/controller/DevicePasswordController.h"
#include "vexoServerController/controller/DeviceSearchController.h"
#include "vexoServerController/controller/DeviceTypeController.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlQuery>
#include <stdexcept>

namespace Corvane
{
namespace
{
// The user row of the administrator; only their searches try the stored logins.
constexpr int AdminOwnerId = 2;
constexpr int IpCameraTypeCode = 2;
constexpr int UsbCameraTypeCode = 3;

// "<field> = value and rstIdOwner = owner", built as JSON (values never
// become filter text, whatever a camera or the helper reports).
QJsonArray ownerFilter(const QString& field, const QVariant& value, const QVariant& idOwner)
{
    const auto expression = [](const QString& role, const QVariant& v)
    {
        return QJsonObject{
            {"role", role}, {"operation", "="}, {"value", QJsonValue::fromVariant(v)}, {"condition", "and"}};
    };
    return QJsonArray{QJsonObject{
        {"condition", "and"},
        {"expressions", QJsonArray{expression(field, value), expression("rstIdOwner", idOwner)}}}};
}

// A device search controller on the connection that sends through the TCP server's thread.
std::unique_ptr<ServerController::DeviceSearchController> searchController(VexoCore::DBSimple* db,
                                                                           const QVariant& sign)
{
    auto controller = std::make_unique<ServerController::DeviceSearchController>(db);
    controller->setUseThreadSendMode(false);
    controller->setSign(sign);
    return controller;
}

// The id of the "deviceType" row with that code; empty when missing.
QVariant deviceTypeId(VexoCore::DBSimple* db, int code)
{
    ServerController::DeviceTypeController types(db);
    types.model()->setValue("code", code);
    if (!types.dao()->getByUnique("code"))
        return QVariant();
    return types.model()->idValue();
}

QString shown(const QString& url)
{
    return VexoCore::SecretMask::stripUrlUserInfo(url);
}
} // namespace

OnvifSearchThread::OnvifSearchThread(VexoCore::SharedPointerEx<OnvifSearchManager> manager,
                                     std::string searchUuid)
    : m_searchUuid(std::move(searchUuid)), m_manager(manager), m_dataFolder(manager->dataFolder())
{
}

OnvifSearchThread::~OnvifSearchThread()
{
    quitAndWait();
    std::shared_ptr<onvifSearch> search;
    {
        std::lock_guard<std::mutex> lock(m_endMutex);
        search.swap(m_onvifSearch);
    }
    // Waits for the end of the scan and of its helper runs.
    search.reset();
}

void OnvifSearchThread::run()
{
    try
    {
        VexoThreadBase::run();
        connect(this, &OnvifSearchThread::beginSearchSignal, this, &OnvifSearchThread::beginSearchSlot);
        connect(this, &OnvifSearchThread::stopSearchSignal, this, &OnvifSearchThread::stopSearchSlot);
        emit initFinished();
        exec();
    }
    VEXO_CATCH_ALL(logName())
}

void OnvifSearchThread::stopScan()
{
    std::lock_guard<std::mutex> lock(m_endMutex);
    if (m_onvifSearch)
        m_onvifSearch->stop();
}

void OnvifSearchThread::beginSearchSlot(VexoCore::DTO dto)
{
    try
    {
        m_idOwner = dto.value("idOwner").toVariant();
        m_sign = dto.value("sign").toVariant();
        const bool onlyUsb = dto.value("onlyUsb").toBool(false);

        auto db = VexoCore::openWorkerDB(m_dataFolder);
        auto controller = searchController(db.data(), m_sign);
        controller->model()->setValue("rstIdOwner", m_idOwner);
        controller->dao()->deleteByField("rstIdOwner");

        usbCamSearch::scan([this](sUSBDevice device) { usbDeviceFound(device); });
        controller->multicastSrInserted({m_sign});

        if (onlyUsb)
        {
            searchFinished(0);
            return;
        }
        std::lock_guard<std::mutex> lock(m_endMutex);
        if (m_onvifSearch)
            VEXO_THROW(QStringLiteral("search already created, logic error"));
        auto search = std::make_shared<onvifSearch>(
            [this](void*, sOnvifDevice camera) { return onvifDeviceFound(camera); },
            [this](void*, int state) { searchFinished(state); }, nullptr);

        if (m_idOwner.toInt() == AdminOwnerId)
        {
            auto passwordDb = VexoCore::openWorkerDB(m_dataFolder);
            ServerController::DevicePasswordController passwords(passwordDb.data());
            QSqlQuery query(passwordDb->sqlDb());
            passwords.dao()->entriesList(&query, {"login", "password"}, {}, 0, {}, QString());
            while (query.next())
                search->addLogin(query.value("login").toString().toStdString(),
                                 query.value("password").toString().toStdString());
        }
        else
            search->setTryLogins(false);

        m_onvifSearch = search;
        search->dispatchScan();
    }
    VEXO_CATCH_ALL(logName())
}

void OnvifSearchThread::stopSearchSlot(VexoCore::DTO dto)
{
    try
    {
        stopScan();
        pushEnd(dto.value("sign").toVariant());
    }
    VEXO_CATCH_ALL(logName())
}

void OnvifSearchThread::pushEnd(const QVariant& sign, bool helperMissing)
{
    auto db = VexoCore::openWorkerDB(m_dataFolder);
    pushSearchEnd(db.data(), sign, m_searchUuid, helperMissing);
}

void OnvifSearchThread::pushSearchEnd(VexoCore::DBSimple* db, const QVariant& sign,
                                      const std::string& searchUuid, bool helperMissing)
{
    auto controller = searchController(db, sign);
    VexoCore::DTO end{{"searchStatus", "end"}, {"searchUuid", QString::fromStdString(searchUuid)}};
    if (helperMissing)
        end.insert("helperMissing", true);
    controller->setResponseOk(end);
    controller->sendResponse("srSearch", ServerController::ControllerBase::BROADCAST_SR_NONE,
                             ServerController::ControllerBase::MULTICAST_SR_NONE, {}, 0);
}

void OnvifSearchThread::searchFinished(int state)
{
    try
    {
        pushEnd(m_sign, state == onvifSearch::HelperMissing);
        LogLine() << VEXO_WHO << "search finished with state " << state;
    }
    VEXO_CATCH_ALL(logName())
    if (const auto manager = m_manager.toStrongRef())
        manager->searchEnded(m_searchUuid);
}

int OnvifSearchThread::onvifDeviceFound(const sOnvifDevice& camera)
{
    const QString urn = QString::fromStdString(camera.urn);
    auto db = VexoCore::openWorkerDB(m_dataFolder);
    auto controller = searchController(db.data(), m_sign);
    auto model = controller->model();
    model->populateDefault();

    QVariant existingId;
    {
        QSqlQuery query(db->sqlDb());
        controller->dao()->entriesList(&query, {"id", "onvifUID", "rstIdOwner"}, {}, 0,
                                       ownerFilter("onvifUID", urn, m_idOwner), QString());
        if (query.next())
            existingId = query.value("id");
    }
    if (existingId.isValid())
        model->setIdValue(existingId);
    model->setValue("rstIdOwner", m_idOwner);
    model->setValue("onvifUID", urn);
    model->setValue("deviceName", QString::fromStdString(camera.hw));
    model->setValue("state", camera.state);

    const QVariant typeId = deviceTypeId(db.data(), IpCameraTypeCode);
    if (!typeId.isValid())
        VEXO_THROW(QString("Failed (onvif) deviceTypeController.dao()->getByUnique. Code: '%1'")
                       .arg(IpCameraTypeCode));
    model->setValue("rstIdDeviceType", typeId);

    QString source = QString::fromStdString(camera.ip);
    if (!camera.streams.empty())
    {
        source = QString::fromStdString(camera.streams.front());
        LogLine() << VEXO_WHO << "got source" << shown(source).toStdString();
    }
    model->setValue("source", source);
    model->setValue("isNew", checkIsNew(m_idOwner, urn, source));

    if (existingId.isValid())
    {
        controller->dao()->updateByID();
        controller->multicastSrUpdated({m_sign});
    }
    else
    {
        controller->dao()->insert();
        controller->multicastSrInserted({m_sign});
    }
    return 1;
}

void OnvifSearchThread::usbDeviceFound(const sUSBDevice& device)
{
    if (device.isAudio)
        return;
    auto db = VexoCore::openWorkerDB(m_dataFolder);
    auto controller = searchController(db.data(), m_sign);
    auto model = controller->model();
    model->populateDefault();
    model->setValue("rstIdOwner", m_idOwner);
    model->setValue("onvifUID", device.name);
    model->setValue("deviceName", device.name);
    model->setValue("source", device.name);
    const QVariant typeId = deviceTypeId(db.data(), UsbCameraTypeCode);
    if (!typeId.isValid())
        VEXO_THROW(QString("Failed (usb) deviceTypeController.dao()->getByUnique. Code: '%1'")
                       .arg(UsbCameraTypeCode));
    model->setValue("rstIdDeviceType", typeId);
    model->setValue("isNew", checkIsNew(m_idOwner, device.name, device.name));
    model->setValue("state", 1);
    controller->dao()->insert();
}

bool OnvifSearchThread::checkIsNew(const QVariant& idOwner, const QString& uid, const QString& source)
{
    auto db = VexoCore::openWorkerDB(m_dataFolder);
    ServerController::DeviceController devices(db.data());
    if (!uid.isEmpty())
    {
        QSqlQuery query(db->sqlDb());
        devices.dao()->entriesList(&query, {"onvifUID", "rstIdOwner"}, {}, 0,
                                   ownerFilter("onvifUID", uid, idOwner), QString());
        if (query.next())
            return false;
    }
    if (!source.isEmpty())
    {
        QSqlQuery query(db->sqlDb());
        devices.dao()->entriesList(&query, {"id", "rstIdOwner", "source"}, {}, 0,
                                   ownerFilter("source", source, idOwner), QString());
        if (query.next())
        {
            LogLine line;
            line.sink = &LogLine::warningSink;
            line << VEXO_WHO << "found " << shown(query.value("source").toString()).toStdString();
            return false;
        }
    }
    return true;
}
} // namespace Corvane
