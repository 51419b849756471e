#pragma once
// Test media made with the ffmpeg program: generated clips (test patterns,
// noise, tones) and ffprobe reports. Thread: any; no state.
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

namespace PipelineTest
{
class TestMedia
{
public:
    // Runs ffmpeg with the arguments (after "-nostdin -y -v error"); false and
    // the error output in *error when it fails or takes longer than timeoutMs.
    static bool ffmpeg(const QStringList& args, QString* error = nullptr, int timeoutMs = 120000);

    // H.264 (+ AAC) clip of a moving test pattern, key frame every second.
    static bool h264Clip(const QString& path, int width, int height, int fps, double seconds, bool audio,
                         QString* error = nullptr);
    // H.264 clip without audio of a white square crossing a grey picture
    // from left to right (a fifth of the height, one crossing per clip), key
    // frame every second.
    static bool movingSquareClip(const QString& path, int width, int height, int fps, double seconds,
                                 QString* error = nullptr);
    // MJPEG picture with PCM audio in a Matroska file: what a USB camera gives.
    static bool mjpegPcmClip(const QString& path, int width, int height, int fps, double seconds,
                             QString* error = nullptr);
    // Video of random noise (hard to compress) or of one flat colour.
    static bool noiseClip(const QString& path, int width, int height, int fps, double seconds,
                          QString* error = nullptr);
    static bool flatClip(const QString& path, int width, int height, int fps, double seconds,
                         QString* error = nullptr);

    // ffprobe -show_streams -show_format as JSON; empty on failure.
    static QJsonObject probe(const QString& path);
    // The first frameCount frames (or all when 0) of one stream, as ffprobe's
    // "frames" array (key_frame, pts_time, width, height ...).
    static QJsonArray frames(const QString& path, int streamIndex, int frameCount = 0);
    // The first packetCount packets (or all when 0) of one stream, as
    // ffprobe's "packets" array (pts_time, size, flags "K_" for a key
    // picture, data_hash: the MD5 of the packet's bytes).
    static QJsonArray packets(const QString& path, int streamIndex, int packetCount = 0);
    // The numbers of a video's pictures (as the numbered test camera and
    // TestFrames::numberedPicture draw them), in the order they play.
    static QVector<int> pictureNumbers(const QString& path);
    // Video frames ffmpeg decodes in the first seconds of the RTP stream a
    // session text (SDP) describes, received on its ports; the text is
    // written to sdpFile. -1 when the file cannot be written; ffmpeg's error
    // output in *errors.
    static int playedFrames(const QString& sdp, const QString& sdpFile, int seconds, QString* errors);
};
} // namespace PipelineTest
