#pragma once
// The six analytics flags of a camera and what they make a pipeline run.
// A pipeline runs the union of the flags of the enabled devices that hold
// its key; the producers follow the pipeline's own chain (objects need
// motion, faces and plates need objects, recognition needs detection), as
// when the pipeline starts its analytics itself. switchAnalytics moves a
// running pipeline from one union to another, emitting the stages'
// queued control signals only for the stages whose state changes.
// notRunnable tells which of a device's flags its pipeline can run: a stage
// whose model file is missing or unreadable (or that takes its pictures
// from such a stage) cannot, and the reason says why in the stage's words.
// Plain values and functions: used in the thread of the request that
// changes a device; it owns nothing.
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QSqlQuery>
#include <QStringList>
#include <memory>

namespace VexoStreamer
{
class ContextProducer;
}

namespace ServerController
{
class DeviceAnalytics
{
public:
    // Flag names in the order of the pipeline configuration's "producersForRun".
    static const QStringList& flagNames();

    DeviceAnalytics() = default;
    // The flags named in an object (a "values" object or a device row), the
    // others as in defaults.
    static DeviceAnalytics fromObject(const QJsonObject& object);
    static DeviceAnalytics fromObject(const QJsonObject& object, const DeviceAnalytics& defaults);
    // The flags of the query's current row (columns named as the flags).
    static DeviceAnalytics fromRow(const QSqlQuery& row);

    bool flag(const QString& name) const;
    void setFlag(const QString& name, bool on);
    DeviceAnalytics united(const DeviceAnalytics& other) const;
    bool operator==(const DeviceAnalytics& other) const { return m_bits == other.m_bits; }
    bool operator!=(const DeviceAnalytics& other) const { return m_bits != other.m_bits; }

    // The names of the flags that are on, in configuration order.
    QJsonArray producersForRun() const;

    // What the pipeline runs for these flags.
    bool runsMotion() const;
    bool runsObjects() const;
    bool runsFaceDetection() const;
    bool runsFaceRecognition() const;
    bool runsCarNumberDetection() const;
    bool runsCarNumberRecognition() const;

    // The flags of `checked` that are on here and that the pipeline cannot
    // run, each with its reason ("Face recognition cannot run: not found
    // ../lib/3rdparty/detectors/dlib/..."); the other flags need no model
    // or have theirs. A stage's state is what it knows now: a file missing
    // when the pipeline was made, or a model its first start could not read.
    QMap<QString, QString> notRunnable(const VexoStreamer::ContextProducer& pipeline,
                                       const DeviceAnalytics& checked) const;
    // The user's name of the stage a flag runs ("Face recognition").
    static QString stageTitle(const QString& name);

    // Moves a running pipeline from the analytics of `before` to those of
    // `after`. Stopping motion waits 300 ms before the open event recording
    // is shut down, so that the stop reaches the motion stage first.
    static void switchAnalytics(const std::shared_ptr<VexoStreamer::ContextProducer>& pipeline,
                                const DeviceAnalytics& before, const DeviceAnalytics& after);

private:
    static void switchMotionDetection(VexoStreamer::ContextProducer& pipeline, bool on);
    static void switchObjectsDetection(VexoStreamer::ContextProducer& pipeline, bool on);
    static void switchFaceDetection(VexoStreamer::ContextProducer& pipeline, bool on);
    static void switchFaceRecognition(VexoStreamer::ContextProducer& pipeline, bool on);
    static void switchCarNumberDetection(VexoStreamer::ContextProducer& pipeline, bool on);
    static void switchCarNumberRecognition(VexoStreamer::ContextProducer& pipeline, bool on);

    unsigned m_bits = 0;
};
} // namespace ServerController
