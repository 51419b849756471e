#pragma once
// Holds one camera's live view for the request or change that starts,
// replaces or ends it: reading the row's sender key, ending that sender,
// counting the running views, starting the new sender and storing its key
// (or removing the row, or clearing its key with a new source) are one
// step per camera, so that requests sent at once leave exactly one sender
// running and every running sender on its row. Cameras are held apart:
// one camera's slow start (a relayed view waiting for its ports) holds no
// other camera's requests.
// Lock order: the pipelines' caps lock (DeviceController) before a
// camera's, a camera's before the live views' caps lock; never taken
// inside an open database transaction (a transaction may begin under it).
// Held on the stack of the thread that serves the request; the table of
// cameras is process-wide, an entry living while a thread holds or waits
// for it.
#include <QtGlobal>

namespace ServerController
{
class CameraViewLock
{
public:
    explicit CameraViewLock(qlonglong deviceId);
    ~CameraViewLock();
    CameraViewLock(const CameraViewLock&) = delete;
    CameraViewLock& operator=(const CameraViewLock&) = delete;

    // One camera's record in the table.
    struct Entry;

private:
    const qlonglong m_deviceId;
    Entry* m_entry;
};
} // namespace ServerController
