/*
 * Holds a camera's analytics flags as bits, works out which pipeline stages they really run, and
 * moves a live pipeline from one set of flags to another. Flags come in from JSON objects or query
 * rows by name, and united() merges several devices into one set. The runs...() methods then apply
 * the dependency chain on top of the raw bits, and switchAnalytics() compares their results before
 * and after to decide which stages get a start or stop signal. notRunnable() is separate from
 * that: it asks the pipeline's stages whether their models are ready and words the reasons.
 */
#include "vexoServerController/controller/DeviceAnalytics.h"

#include "vexoRestreamer/ContextProducer.h"
#include "vexoRestreamer/producers/EventProducer.h"
#include "vexoRestreamer/producers/FaceDetectorProducer.h"
#include "vexoRestreamer/producers/FaceRecognizerProducer.h"
#include "vexoRestreamer/producers/LicplateDetectorProducer.h"
#include "vexoRestreamer/producers/LicplateRecognizerProducer.h"
#include "vexoRestreamer/producers/MotionDetectionProducer.h"
#include "vexoRestreamer/producers/ObjectsDetectorProducer.h"
#include "vexoRestreamer/producers/TimelapseProducer.h"

#include <QSqlRecord>
#include <QThread>

namespace ServerController
{
namespace
{
// Each value must equal 1 shifted by the position of its flag in flagNames(), because setFlag()
// writes bits by position while the runs...() methods read them by these constants. Face is 16
// since "isDetectFace" stands at index 4. Reordering one list without the other would make flags
// run the wrong stages.
enum Bit : unsigned
{
    Motion = 1,
    Objects = 2,
    CarNumber = 4,
    RecognizeCarNumber = 8,
    Face = 16,
    RecognizeFace = 32
};

// Text is compared exactly, so only "true" and "1" switch a flag on; QVariant's own conversion
// would take nearly any non-empty text as true. An invalid or null value reads as false.
bool readBool(const QVariant& value)
{
    // SQLite gives integers, PostgreSQL booleans, JSON numbers or booleans.
    if (value.type() == QVariant::String)
        return value.toString() == QLatin1String("true") || value.toString() == QLatin1String("1");
    return value.toBool();
}

// The stage pointer is dereferenced without a check, so callers must pass a pipeline that has the
// stage.
template <class Stage> void startOrStop(const Stage& stage, bool on)
{
    if (on)
        emit stage->startSignal();
    else
        emit stage->stopSignal();
}

// The stage a flag runs.
QSharedPointer<VexoStreamer::AnalyticsProducerBase> stageOf(const VexoStreamer::ContextProducer& pipeline,
                                                            const QString& name)
{
    if (name == QLatin1String("isDetectMotion"))
        return pipeline.motionDetectionProducer();
    if (name == QLatin1String("isDetectObjects"))
        return pipeline.objectsDetectorProducer();
    if (name == QLatin1String("isDetectFace"))
        return pipeline.faceDetectorProducer();
    if (name == QLatin1String("isRecognizeFace"))
        return pipeline.faceRecognizerProducer();
    if (name == QLatin1String("isDetectCarNumber"))
        return pipeline.licplateDetectorProducer();
    if (name == QLatin1String("isRecognizeCarNumber"))
        return pipeline.licplateRecognizerProducer();
    // An unknown name yields a null pointer, which stageFault() reports as a stage the pipeline
    // does not have.
    return {};
}

// The stages a flag's stage takes its pictures through, from the first one
// to its own.
QStringList picturePath(const QString& name)
{
    // Motion detection appears in no path but its own, although runsObjects() requires its flag. A
    // motion fault is therefore reported under "isDetectMotion" alone and not repeated for the
    // stages that depend on it.
    if (name == QLatin1String("isDetectFace"))
        return {"isDetectObjects", "isDetectFace"};
    if (name == QLatin1String("isRecognizeFace"))
        return {"isDetectObjects", "isDetectFace", "isRecognizeFace"};
    if (name == QLatin1String("isDetectCarNumber"))
        return {"isDetectObjects", "isDetectCarNumber"};
    if (name == QLatin1String("isRecognizeCarNumber"))
        return {"isDetectObjects", "isDetectCarNumber", "isRecognizeCarNumber"};
    return {name};
}

// Why the stage cannot run, empty when it can.
QString stageFault(const VexoStreamer::ContextProducer& pipeline, const QString& name)
{
    const auto stage = stageOf(pipeline, name);
    if (stage.isNull())
        return QStringLiteral("the camera's pipeline has no such stage");
    if (stage->isModelReady())
        return QString();
    // A stage may be not ready without giving a reason; the general text then keeps the result
    // non-empty, since an empty string would mean that the stage can run.
    const QString reason = stage->disabledReason();
    return reason.isEmpty() ? QStringLiteral("its model could not be read") : reason;
}
} // namespace

QString DeviceAnalytics::stageTitle(const QString& name)
{
    static const QMap<QString, QString> titles{{"isDetectMotion", "Motion detection"},
                                               {"isDetectObjects", "Objects detection"},
                                               {"isDetectCarNumber", "License plate detection"},
                                               {"isRecognizeCarNumber", "License plate recognition"},
                                               {"isDetectFace", "Face detection"},
                                               {"isRecognizeFace", "Face recognition"}};
    // A name without a title is returned unchanged.
    return titles.value(name, name);
}

QMap<QString, QString> DeviceAnalytics::notRunnable(const VexoStreamer::ContextProducer& pipeline,
                                                    const DeviceAnalytics& checked) const
{
    QMap<QString, QString> reasons;
    for (const QString& name : flagNames())
    {
        if (!flag(name) || !checked.flag(name))
            continue;
        // The path is walked from its first stage, so the earliest fault is the one reported and
        // the break leaves one reason per flag. If the objects model is unavailable,
        // "isRecognizeFace" gets "Face recognition cannot run: it needs objects detection, which
        // cannot run: ..." even when the face models are faulty too. Stages on the path are
        // examined whether or not their own flags are on.
        for (const QString& stage : picturePath(name))
        {
            const QString fault = stageFault(pipeline, stage);
            if (fault.isEmpty())
                continue;
            reasons.insert(name, stage == name
                                     ? QString("%1 cannot run: %2").arg(stageTitle(name), fault)
                                     : QString("%1 cannot run: it needs %2, which cannot run: %3")
                                           .arg(stageTitle(name), stageTitle(stage).toLower(), fault));
            break;
        }
    }
    return reasons;
}

const QStringList& DeviceAnalytics::flagNames()
{
    // The order fixes both the bit positions and the order of producersForRun().
    static const QStringList names{"isDetectMotion",       "isDetectObjects", "isDetectCarNumber",
                                   "isRecognizeCarNumber", "isDetectFace",    "isRecognizeFace"};
    return names;
}

DeviceAnalytics DeviceAnalytics::fromObject(const QJsonObject& object)
{
    return fromObject(object, DeviceAnalytics());
}

DeviceAnalytics DeviceAnalytics::fromObject(const QJsonObject& object, const DeviceAnalytics& defaults)
{
    // Starting from the defaults lets a partial object change just the flags it names:
    // {"isDetectFace": false} over motion and face (1 + 16 = 17) leaves motion (1).
    DeviceAnalytics flags = defaults;
    for (const QString& name : flagNames())
        if (object.contains(name))
            flags.setFlag(name, readBool(object.value(name).toVariant()));
    return flags;
}

DeviceAnalytics DeviceAnalytics::fromRow(const QSqlQuery& row)
{
    // The query must already stand on a valid row. Unlike fromObject(), this has no defaults to
    // fall back on, so a null column clears its flag.
    DeviceAnalytics flags;
    for (const QString& name : flagNames())
        flags.setFlag(name, readBool(row.value(name)));
    return flags;
}

bool DeviceAnalytics::flag(const QString& name) const
{
    const int index = flagNames().indexOf(name);
    // The index test comes first because an unknown name gives -1, and shifting by a negative
    // count is undefined.
    return index >= 0 && (m_bits & (1u << index));
}

void DeviceAnalytics::setFlag(const QString& name, bool on)
{
    const int index = flagNames().indexOf(name);
    if (index < 0)
        return;
    if (on)
        m_bits |= (1u << index);
    else
        m_bits &= ~(1u << index);
}

DeviceAnalytics DeviceAnalytics::united(const DeviceAnalytics& other) const
{
    DeviceAnalytics flags;
    // The union can run more than its parts do alone: motion and objects (3) joined with motion
    // and plates (5) gives 7, which runs plate detection, while 5 alone does not because objects
    // is off.
    flags.m_bits = m_bits | other.m_bits;
    return flags;
}

QJsonArray DeviceAnalytics::producersForRun() const
{
    // These are the raw flags, without the dependency chain: a face flag is listed even when
    // motion is off and runsFaceDetection() is false.
    QJsonArray names;
    for (const QString& name : flagNames())
        if (flag(name))
            names.append(name);
    return names;
}

bool DeviceAnalytics::runsMotion() const
{
    return m_bits & Motion;
}
bool DeviceAnalytics::runsObjects() const
{
    // Each runs...() method asks the stage before it, so one missing flag turns off everything
    // below it. Motion and face without objects (17) runs motion only.
    return runsMotion() && (m_bits & Objects);
}
bool DeviceAnalytics::runsFaceDetection() const
{
    return runsObjects() && (m_bits & Face);
}
bool DeviceAnalytics::runsFaceRecognition() const
{
    // Needs four bits in total: motion, objects, face and face recognition, 1 + 2 + 16 + 32 = 51.
    return runsFaceDetection() && (m_bits & RecognizeFace);
}
bool DeviceAnalytics::runsCarNumberDetection() const
{
    return runsObjects() && (m_bits & CarNumber);
}
bool DeviceAnalytics::runsCarNumberRecognition() const
{
    // The plate branch needs 1 + 2 + 4 + 8 = 15 and does not depend on the face flags.
    return runsCarNumberDetection() && (m_bits & RecognizeCarNumber);
}

void DeviceAnalytics::switchAnalytics(const std::shared_ptr<VexoStreamer::ContextProducer>& pipeline,
                                      const DeviceAnalytics& before, const DeviceAnalytics& after)
{
    if (!pipeline)
        return;
    VexoStreamer::ContextProducer& p = *pipeline;
    // The pipeline's run list follows: a camera that first answers after
    // this switch starts the stages the switch left, not those it was made
    // with.
    p.switchAnalytics(after.producersForRun(),
                      [&p, &before, &after]()
                      {
                          // Starting goes down the chain, stopping up it.
                          if (after.runsMotion() && !before.runsMotion())
                              switchMotionDetection(p, true);
                          // Objects detection is switched in two places: its start comes before
                          // the face and plate stages it feeds, its stop after their stop signals
                          // have been sent.
                          if (after.runsObjects() != before.runsObjects() && after.runsObjects())
                              switchObjectsDetection(p, true);
                          if (after.runsFaceDetection() != before.runsFaceDetection())
                              switchFaceDetection(p, after.runsFaceDetection());
                          if (after.runsFaceRecognition() != before.runsFaceRecognition())
                              switchFaceRecognition(p, after.runsFaceRecognition());
                          if (after.runsCarNumberDetection() != before.runsCarNumberDetection())
                              switchCarNumberDetection(p, after.runsCarNumberDetection());
                          if (after.runsCarNumberRecognition() != before.runsCarNumberRecognition())
                              switchCarNumberRecognition(p, after.runsCarNumberRecognition());
                          if (after.runsObjects() != before.runsObjects() && !after.runsObjects())
                              switchObjectsDetection(p, false);
                          // Motion stops last because every other stage depends on it, and its
                          // switch also waits and closes the event recording.
                          if (!after.runsMotion() && before.runsMotion())
                              switchMotionDetection(p, false);
                      });
}

void DeviceAnalytics::switchMotionDetection(VexoStreamer::ContextProducer& pipeline, bool on)
{
    startOrStop(pipeline.motionDetectionProducer(), on);
    if (!on)
    {
        // This blocks the thread that runs the switch, so turning motion off takes at least 300
        // ms; turning it on has no wait.
        QThread::msleep(300);
        emit pipeline.eventProducer()->shutdownSignal();
    }
    // The event-mode timelapse covers the time between motion events.
    emit pipeline.eventTimelapseProducer()->enabledChanged(on);
}

void DeviceAnalytics::switchObjectsDetection(VexoStreamer::ContextProducer& pipeline, bool on)
{
    // Signals this one stage and nothing that depends on it; the face and plate stages get their
    // own signals from switchAnalytics(), so calling this alone would leave them as they were.
    startOrStop(pipeline.objectsDetectorProducer(), on);
}
void DeviceAnalytics::switchFaceDetection(VexoStreamer::ContextProducer& pipeline, bool on)
{
    startOrStop(pipeline.faceDetectorProducer(), on);
}
void DeviceAnalytics::switchFaceRecognition(VexoStreamer::ContextProducer& pipeline, bool on)
{
    startOrStop(pipeline.faceRecognizerProducer(), on);
}
void DeviceAnalytics::switchCarNumberDetection(VexoStreamer::ContextProducer& pipeline, bool on)
{
    startOrStop(pipeline.licplateDetectorProducer(), on);
}
void DeviceAnalytics::switchCarNumberRecognition(VexoStreamer::ContextProducer& pipeline, bool on)
{
    startOrStop(pipeline.licplateRecognizerProducer(), on);
}
} // namespace ServerController
