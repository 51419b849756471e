#pragma once
// One camera search: finds the machine's USB cameras and the network's ONVIF
// cameras, writes each as a "searchDevices" row of the requesting user,
// pushes every new or changed row to the requester, and ends with the push
// "searchDevices_srSearch" {"searchStatus": "end"}. The stored camera logins
// are tried only in the administrator's searches.
// Thread: its own (a VexoThreadBase); beginSearchSlot runs in it before its
// event loop, stopSearchSlot in its event loop; the ONVIF and end callbacks
// run in the scan's worker threads. Owner: OnvifSearchManager, which destroys
// it in the manager's thread once the search has ended. It refers to the
// manager weakly: a search ending in the manager's thread must never drop the
// manager's last reference there.
#include "vexoDMS/server/threads/onfivSearchEngine/sOnvifDevice.h"
#include "vexoDMS/server/threads/onfivSearchEngine/sUSBDevice.h"

#include "vexoCore/DTO.h"
#include "vexoCore/VexoThreadBase.h"
#include "vexoCore/db/DBSimple.h"
#include "vexoCore/singleton/SharedPointerEx.h"

#include <QVariant>
#include <QWeakPointer>
#include <memory>
#include <mutex>
#include <string>

namespace Corvane
{
class OnvifSearchManager;
class onvifSearch;

class OnvifSearchThread : public VexoCore::VexoThreadBase
{
    Q_OBJECT
public:
    OnvifSearchThread(VexoCore::SharedPointerEx<OnvifSearchManager> manager, std::string searchUuid);
    ~OnvifSearchThread() override;

    const std::string& searchUuid() const { return m_searchUuid; }
    // Whether a camera of the owner is already a device (by uid, then by source).
    bool checkIsNew(const QVariant& idOwner, const QString& uid, const QString& source);
    // Sets the stop flag of the running ONVIF scan, if any (program stop).
    void stopScan();

    // Pushes "searchDevices_srSearch" with the end of the search searchUuid
    // to sign, through a search controller on db.
    // The push that ends a search; `helperMissing` tells that the network
    // scan could not run because its helper program is missing.
    static void pushSearchEnd(VexoCore::DBSimple* db, const QVariant& sign, const std::string& searchUuid,
                              bool helperMissing = false);

    void beginSearchSlot(VexoCore::DTO dto);
    void stopSearchSlot(VexoCore::DTO dto);

signals:
    void beginSearchSignal(VexoCore::DTO dto);
    void stopSearchSignal(VexoCore::DTO dto);

protected:
    void run() override;

private:
    int onvifDeviceFound(const sOnvifDevice& camera);
    void usbDeviceFound(const sUSBDevice& device);
    void searchFinished(int state);
    void pushEnd(const QVariant& sign, bool helperMissing = false);

    std::string m_searchUuid;
    QWeakPointer<OnvifSearchManager> m_manager;
    std::shared_ptr<onvifSearch> m_onvifSearch;
    QString m_dataFolder;
    // Owner and requester of the running search, set by the begin message.
    QVariant m_idOwner;
    QVariant m_sign;
    bool m_ended = false;
    std::mutex m_endMutex;
};
} // namespace Corvane
