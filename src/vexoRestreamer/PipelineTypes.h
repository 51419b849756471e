#pragma once
// Types that travel between the stages of a camera pipeline: stream parameter
// lists and time-stamped packets, frames and images. They are registered with
// Qt by name (the names the signals spell); registerPipelineMetaTypes() must
// run once (main thread) before any pipeline exists, so the queued
// connections between stages can carry them.
#include "vexoCore/singleton/SharedPointerEx.h"
#include "vexoCore/singleton/TimedSharedPointer.h"

#include <QString>
#include <QVector>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace fpp
{
class Parameters;
class Packet;
class Frame;
} // namespace fpp

namespace VexoStreamer
{
using ParamsList = QVector<std::shared_ptr<fpp::Parameters>>;
using SpParamsList = VexoCore::SharedPointerEx<ParamsList>;

// How a stage finds the input parameters that its pipeline's reader last
// announced: no value when no pipeline has that key. Set by the pipeline that
// owns the stage.
using InputParamsLookup = std::function<std::optional<SpParamsList>(const QString& ctxProducerKey)>;

void registerPipelineMetaTypes();

// The text with which a stage refuses a payload older than its limit (both in
// 100 ns ticks): "Pointer has been originated at '<age ms>' ms. Limit <s>s.".
QString payloadTooOldText(std::int64_t ageTicks, std::int64_t limitTicks);

// The error line of a stage that drops a packet or frame over its 5 s limit:
// "Pointer has been originated at least 5 seconds ago", written as the
// stage's slot handler writes a caught exception, without unwinding (a
// backlog of stale payloads costs one line each, not a throw each).
void logStalePayload(const std::string& logName, const QString& where);
} // namespace VexoStreamer
