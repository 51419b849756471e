#include "vexoDMS/helper/CameraSourceTest.h"

#include "vexoDMS/helper/LogLine.h"
#include "vexoDMS/helper/RouteFix.h"
#include "vexoDMS/helper/Vexo_Reader2.h"
#include "vexoDMS/jobs/JobThreads.h"

#include "vexoServerController/controller/DeviceSourceCheck.h"

#include <QUrl>
#include <exception>

namespace Corvane
{
bool CameraSourceTest::start(const QString& source, int timeoutMs, std::shared_ptr<void> slot)
{
    // The job holds its own copy of the source, and its slot until it ends.
    return JobThreads::instance().start("camera source test",
                                        [source, timeoutMs, slot = std::move(slot)]() mutable
                                        {
                                            run(source, timeoutMs);
                                            slot.reset();
                                        });
}

bool CameraSourceTest::run(const QString& source, int timeoutMs)
{
    try
    {
        // The text the reader gets is the one checked (whoever asked may
        // test web sources: the request was checked for that).
        if (!ServerController::DeviceSourceCheck::isTestable(source, true))
            return false;
        const QUrl url(source, QUrl::StrictMode);
        Vexo_Reader2 reader;
        reader.setProtocolWhitelist(ProtocolWhitelist);
        if (reader.open(source.toStdString(), timeoutMs))
            return false;
        Vexo_FixIP(url.host(QUrl::FullyDecoded).toStdString(), "255.255.255.255");
        return true;
    }
    catch (const std::exception& e)
    {
        ErrorLogLine() << VEXO_WHO << e.what();
    }
    return false;
}
} // namespace Corvane
