#pragma once
// Records one camera's motion events into the archive's events folder: keeps
// the newest output packets in a pre-buffer (from its last key picture on),
// opens a new FLV file at a motion
// signal (pre-buffer first, from a key packet of each stream on), ends it by
// the 45/90/10 s rule, counts the analytics' detections during the event and
// reports them every 5 s. Lives in its own thread; owned by the pipeline.
#include "vexoCore/DTO.h"
#include "vexoCore/singleton/SharedPointerEx.h"
#include "vexoRestreamer/PipelineTypes.h"
#include "vexoRestreamer/producers/ArchiveDrive.h"
#include "vexoRestreamer/producers/ProducerBase.h"
#include "vexoRestreamer/producers/RecordingFileWatch.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QVariantMap>
#include <climits>
#include <deque>
#include <functional>

namespace fpp
{
class OutputFormatContext;
}

namespace VexoStreamer
{
class EventProducer : public ProducerBase
{
    Q_OBJECT
public:
    // Intervals of the event rule; the product uses the defaults, tests
    // shorten them (set before the thread starts).
    struct Timings
    {
        int minEventMs = 45000;
        int maxEventMs = 90000;
        int motionMs = 10000;
        int reportMs = 5000;
        // An event its timers end while the camera goes on keeps its file
        // open for the audio still on its way (re-encoded audio trails its
        // video by the encoder's look-ahead), up to the end of the video
        // written, for at most this long.
        int audioCatchUpMs = 1000;
        // After an event whose file could not be made (archive folder
        // gone, disk full), motion tries a new file this often at most.
        int fileRetryMs = 2000;
    };
    static constexpr int PacketBufferCapacity = 540;
    // Past its capacity the pre-buffer still keeps its last key picture and
    // what follows (a camera whose key pictures are further apart than the
    // capacity reaches), so that the next file begins with the pictures
    // since the last key picture: up to this many bytes, or, for a camera
    // that sends more between two key pictures, up to what it sent between
    // its last two and a quarter more, never more than the hard bound.
    static constexpr qint64 PacketBufferMaxBytes = 48 * 1024 * 1024;
    static constexpr qint64 PacketBufferHardMaxBytes = 512 * 1024 * 1024;
    // An event's file is not begun on a disk with less room than this.
    static constexpr qint64 MinFreeBytes = 4 * 1024 * 1024;
    static constexpr std::int64_t AgeLimitTicks = 5 * TicksPerSecond;

    EventProducer(const QString& ctxProducerKey, const QString& absPathStorage);
    ~EventProducer() override;

    void setTimings(const Timings& timings) { m_timings = timings; }

    void shutdownSlot() override;
    // The server stops: the running event ends and no motion starts
    // another one, for the rest of the producer's life. Runs in the
    // producer's thread.
    void endForStop();

signals:
    void eventStartedSignal(SpDto dto);
    void eventFinishedSignal(SpDto dto);
    void mapOfDetectedObjectsSignal(SpDto params);
    void setAbsPathStorageSignal(SpDto dto);

public slots:
    void
    onReaderStartedSlot(VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>> output_params);
    void videoPacketReadySlot(VexoCore::TimedSharedPointer<const fpp::Packet> packet);
    void audioPacketReadySlot(VexoCore::TimedSharedPointer<const fpp::Packet> packet);
    void onMotionDetectedSlot();
    void onObjectDetectedSlot(SpDto dto);
    void onTimeout();
    void onTimoutOfDetectedObjectsTimerSlot();

private slots:
    void setAbsPathStorageSlot(SpDto dto);

protected:
    void run() override;

private:
    void packetReady(const VexoCore::TimedSharedPointer<const fpp::Packet>& packet);
    void bufferPacket(const fpp::Packet& packet);
    // Drops the oldest packets past the capacity, but never the buffer's
    // last key picture while the buffer holds less than the byte bound.
    void trimToCapacity(std::deque<fpp::Packet>& buffer) const;
    // The byte bound of what follows a key picture in the pre-buffer.
    qint64 bufferBoundBytes() const;
    // Whether the pre-buffer's pictures and this one have a hole between
    // any two of them (more than HoleUs without a picture).
    bool holeBefore(const fpp::Packet& packet) const;
    static constexpr std::int64_t HoleUs = 5000000;
    // Counts the camera's bytes from one key picture to the next.
    void noteKeyInterval(const fpp::Packet& packet);
    bool checkKeyframe(const fpp::Packet& packet);
    void startEvent();
    void createEventFile();
    // Writes the buffered packets from the first key frame on and returns
    // the milliseconds of video they span.
    qint64 writePacketBuffer();
    void writePacket(const fpp::Packet& packet);
    // Ends the event once the file's audio reaches the end of its video.
    void finishEventWithItsAudio();
    // While the file waits for its audio: video goes to the pre-buffer,
    // audio up to the video's end into the file.
    void catchUpPacket(const fpp::Packet& packet);
    // Ends the event: the counts seen since the last report go out in a
    // last one before the end.
    void finishEvent();
    // Sends the counts of the running event, when there are any.
    void reportDetectedObjects();
    // The file being written is gone from its path (its folder removed, its
    // disk unmounted): the recording ends there (logged, its row kept) and
    // the event goes on in a new file. Another file at the path (the folder
    // replaced by a copy of itself, taken a while before) ends the row with
    // what that copy holds, and the new file begins with the last key
    // picture the copy holds, so every picture after the copy's end is in a
    // file a row names.
    void continueInNewFile();
    // The copy of the file at path (taken while it was written): its torn
    // end mended; the end of its video on the packets' clock, INT64_MIN when
    // it holds none (then removed, logged).
    std::int64_t endOfCopy(const QString& path);
    // The packets written to the file since the key picture at or before
    // us (the earliest kept when none is that early), for the next file.
    std::deque<fpp::Packet> writtenSince(std::int64_t us) const;
    // Keeps a packet written to the file in m_written.
    void keepWritten(const fpp::Packet& packet);
    // A write the file did not take (a full disk): the recording ends with
    // what the file holds.
    void endFailedFile();
    // The end time of what the file at path holds, once its writer failed:
    // its length written into it; a file without video is removed (logged)
    // and *removed set.
    qint64 endOfWrittenFile(const QString& path, bool* removed);
    // Removes the file of an event that ended before its first key picture.
    void removeFileWithoutPicture(const QString& path);
    // Removes a file that could not be written, logging it.
    void removeUnwrittenFile(const QString& path, const QString& why);
    // The recording's start on the system clock as it reads now: as
    // announced, moved by a step of the clock since.
    qint64 recordingStartMs() const;
    // The end of the video written (its last packet's end) on the system
    // clock: the start plus the file's span, whatever the time since (a
    // camera that froze, a server that was stopped).
    qint64 endOfWrittenVideoMs() const;
    // The end announcement; it carries the start too when the clock stepped.
    // continues: the event goes on in a new file.
    void announceFinished(qint64 dtEnd, bool removed, bool continues = false);
    // Puts the file's start on the disk and tells the archive; the file
    // holds video from its first key picture on, bufferedMs of it before
    // its newest picture (which was taken as long ago as its time on the
    // pipeline's time line says). Throws when the disk does not take it.
    void announceStart(qint64 bufferedMs);
    // The event's file could not be made or written: the event ends here,
    // so that the next motion starts a new one (the archive may be back by
    // then). Logged, boundedly while it keeps failing.
    void endEventWithoutFile(const QString& why);
    // The event's file could not be made: a folder that is away keeps the
    // event waiting for a usable one (fileAwaitsFolder), any other reason
    // ends it (endEventWithoutFile).
    void fileNotMade(const QString& why);
    // Makes the waiting event's file if its folder is usable now.
    void makeAwaitedFile();
    // The file's newest pictures from its last key picture on, handed to
    // the next event's pre-buffer, which so holds a key picture: motion
    // that goes on past an event's end loses no picture between the files.
    void keepLastPictures(const fpp::Packet& packet);

    Timings m_timings;
    std::shared_ptr<fpp::OutputFormatContext> m_outputFormatContext;
    std::shared_ptr<fpp::Parameters> m_videoParams;
    std::shared_ptr<fpp::Parameters> m_audioParams;
    std::deque<fpp::Packet> m_packetBuffer;
    // Bytes since the camera's last key picture (-1: none seen yet), and
    // between its last two.
    qint64 m_sinceKeyBytes = -1;
    qint64 m_keyIntervalBytes = 0;
    bool m_videoKeyframeFound = false;
    bool m_audioKeyframeFound = false;
    bool m_fileHasAudio = false;
    QVariantMap m_detectedObjects;
    VexoCore::SharedPointerEx<QTimer> m_minEventTimer;
    VexoCore::SharedPointerEx<QTimer> m_maxEventTimer;
    VexoCore::SharedPointerEx<QTimer> m_motionTimer;
    VexoCore::SharedPointerEx<QTimer> m_detectedObjectsTimer;
    VexoCore::SharedPointerEx<QTimer> m_audioCatchUpTimer;
    // Ends (us) of the file's newest video and audio; the video end the
    // audio is waited for (INT64_MIN: not waiting).
    std::int64_t m_videoEndUs = INT64_MIN;
    std::int64_t m_videoStartUs = INT64_MIN;
    std::int64_t m_videoFrameUs = 0;
    std::int64_t m_audioEndUs = INT64_MIN;
    std::int64_t m_catchUpToUs = INT64_MIN;
    bool m_isRecording = false;
    bool m_isEventRunning = false;
    // The archive was told this event started: only then is it told it ended.
    bool m_isStartSent = false;
    // The recording's start as the archive was told it (ms since the epoch),
    // and the system clock's offset from the steady clock then.
    qint64 m_eventStartMs = 0;
    std::int64_t m_eventStartOffsetMs = 0;
    // The file's time 0 and the end of its newest packet (us, the packets'
    // clock).
    std::int64_t m_fileZeroUs = INT64_MIN;
    std::int64_t m_fileEndUs = INT64_MIN;
    bool m_isStopping = false;
    // The file is open but holds no picture yet (the pre-buffer had no key
    // picture): the archive hears of it with its first key picture.
    bool m_isStartPending = false;
    std::deque<fpp::Packet> m_lastPictures;
    // What the file was last given, in whole groups from a key picture on,
    // at least the pre-buffer's capacity of packets (within its bound):
    // what a copy of the file taken a moment ago lacks.
    std::deque<fpp::Packet> m_written;
    qint64 m_writtenBytes = 0;
    // Events that could not make their file since recording last worked,
    // and when that was last logged.
    int m_fileFailures = 0;
    QElapsedTimer m_fileFailureLog;
    QElapsedTimer m_fileFailureAttempt;
    // The running event has no file yet: its archive folder is away.
    bool m_fileAwaitsFolder = false;
    static constexpr qint64 FileFailureLogIntervalMs = 60000;
    bool m_personNamed = false;
    QString m_archiveUuid;
    QString m_absPathStorage;
    ArchiveDrive m_archiveDrive;
    bool m_paramsReady = false;
    std::function<void()> m_stopTimers;
    RecordingFileWatch m_fileWatch;
};
} // namespace VexoStreamer
