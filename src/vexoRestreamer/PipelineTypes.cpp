/*
 * Makes the pipeline payload types known to Qt and words the messages about payloads that are too
 * old. A stage either throws the text of payloadTooOldText or writes a line through
 * logStalePayload and carries on.
 */
#include "vexoRestreamer/PipelineTypes.h"

#include "vexoCore/DTO.h"
#include "vexoCore/Log.h"

#include <QMetaType>
#include <QPointF>
#include <QVector>
#include <opencv2/core/mat.hpp>
#include <stdexcept>

namespace VexoStreamer
{
void registerPipelineMetaTypes()
{
    qRegisterMetaType<VexoCore::TimedSharedPointer<const fpp::Packet>>(
        "VexoCore::TimedSharedPointer<const fpp::Packet>");
    qRegisterMetaType<VexoCore::TimedSharedPointer<const fpp::Frame>>(
        "VexoCore::TimedSharedPointer<const fpp::Frame>");
    qRegisterMetaType<VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>>>(
        "VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>>");
    qRegisterMetaType<VexoCore::TimedSharedPointer<const cv::Mat>>(
        "VexoCore::TimedSharedPointer<const cv::Mat>");
    // Registered under the unqualified spelling, because Qt finds the types of queued arguments by
    // name.
    qRegisterMetaType<std::uint8_t>("uint8_t");
    qRegisterMetaType<QVector<QPointF>>("QVector<QPointF>");
    qRegisterMetaType<SpDto>("SpDto");
}

void logStalePayload(const std::string& logName, const QString& where)
{
    VexoCore::Log::exception(logName, where,
                             std::runtime_error("Pointer has been originated at least 5 seconds ago"));
}

QString payloadTooOldText(std::int64_t ageTicks, std::int64_t limitTicks)
{
    // There are 10000 ticks in a millisecond, so an age of 250000000 and a limit of 200000000 read
    // as '25000' ms and 20s; fractions are cut off.
    return QString("Pointer has been originated at '%1' ms. Limit %2s.")
        .arg(ageTicks / 10000)
        .arg(limitTicks / 10000000);
}
} // namespace VexoStreamer
