/*
 * Builds ffmpeg and ffprobe command lines, runs them as child processes and turns what they print
 * into values a test can compare. The clip makers assemble lavfi sources and encoder options and
 * go through ffmpeg() to run(), which owns the process, its time limits and its error text. The
 * readers call run() directly and parse its standard output, as JSON or as raw grey bytes.
 * playedFrames drives its own process, because it also counts what a player printed before it was
 * stopped. Both programs must be on the PATH.
 */
#include "TestMedia.h"

#include "vexoCore/JsonText.h"

#include <QFile>
#include <QProcess>

namespace PipelineTest
{
namespace
{
// The time limit starts once the program is up, so a call can last 10 s for the start, timeoutMs,
// and 5 s more after a kill. Both out and error may be null.
bool run(const QString& program, const QStringList& args, QByteArray* out, QString* error, int timeoutMs)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted(10000))
    {
        if (error)
            *error = program + " did not start";
        return false;
    }
    // Closing standard input gives the child end of file, so it cannot sit waiting for input until
    // the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs))
    {
        process.kill();
        process.waitForFinished(5000);
        if (error)
            *error = program + " timed out";
        return false;
    }
    if (out)
        *out = process.readAllStandardOutput();
    // An exit code means something only after a normal exit, so a crash is tested first. *out is
    // already filled here, even when the result is false.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    {
        if (error)
            *error = QString::fromUtf8(process.readAllStandardError());
        return false;
    }
    return true;
}

QString videoSize(int width, int height)
{
    return QString("%1x%2").arg(width).arg(height);
}
} // namespace

bool TestMedia::ffmpeg(const QStringList& args, QString* error, int timeoutMs)
{
    return run("ffmpeg", QStringList{"-nostdin", "-y", "-v", "error"} + args, nullptr, error, timeoutMs);
}

bool TestMedia::h264Clip(const QString& path, int width, int height, int fps, double seconds, bool audio,
                         QString* error)
{
    QStringList args{"-f", "lavfi", "-i",
                     QString("testsrc2=size=%1:rate=%2").arg(videoSize(width, height)).arg(fps)};
    if (audio)
        args << "-f"
             << "lavfi"
             << "-i"
             << "sine=frequency=440:sample_rate=44100";
    // The lavfi sources have no end of their own. Placed after the inputs, -t limits the output
    // and so ends picture and tone together.
    args << "-t" << QString::number(seconds) << "-c:v"
         << "libx264"
         << "-preset"
         << "ultrafast"
         << "-g" << QString::number(fps) << "-pix_fmt"
         << "yuv420p";
    if (audio)
        args << "-c:a"
             << "aac"
             << "-ac"
             << "2";
    args << path;
    return ffmpeg(args, error);
}

bool TestMedia::movingSquareClip(const QString& path, int width, int height, int fps, double seconds,
                                 QString* error)
{
    const int side = height / 5;
    const QString background =
        QString("color=c=0x606060:size=%1:rate=%2").arg(videoSize(width, height)).arg(fps);
    const QString square = QString("color=c=white:size=%1x%1:rate=%2").arg(side).arg(fps);
    // The left edge moves from 0 to W-w over the clip: in a 1280x720 picture of 4 s the square is
    // 144 wide and stands at x = 568 after 2 s.
    const QString overlay =
        QString("[0][1]overlay=x='(W-w)*t/%1':y=(H-h)/2:eval=frame:shortest=1").arg(seconds);
    return ffmpeg({"-f",        "lavfi",   "-i",
                   background,  "-f",      "lavfi",
                   "-i",        square,    "-filter_complex",
                   overlay,     "-t",      QString::number(seconds),
                   "-c:v",      "libx264", "-preset",
                   "ultrafast", "-g",      QString::number(fps),
                   "-pix_fmt",  "yuv420p", path},
                  error);
}

bool TestMedia::mjpegPcmClip(const QString& path, int width, int height, int fps, double seconds,
                             QString* error)
{
    // ffmpeg takes the container from the extension of path, so the caller's file name must end in
    // .mkv to get Matroska.
    return ffmpeg({"-f",       "lavfi",
                   "-i",       QString("testsrc2=size=%1:rate=%2").arg(videoSize(width, height)).arg(fps),
                   "-f",       "lavfi",
                   "-i",       "sine=frequency=440:sample_rate=48000",
                   "-t",       QString::number(seconds),
                   "-c:v",     "mjpeg",
                   "-q:v",     "5",
                   "-pix_fmt", "yuvj422p",
                   "-c:a",     "pcm_s16le",
                   "-ac",      "2",
                   path},
                  error);
}

bool TestMedia::noiseClip(const QString& path, int width, int height, int fps, double seconds, QString* error)
{
    // Only the luma is random; both chroma planes stay at 128. A qp of 0 makes x264 lossless, so
    // the noise is not quantised away and the packets stay large.
    return ffmpeg(
        {"-f", "lavfi", "-i",
         QString("nullsrc=size=%1:rate=%2,geq=random(1)*255:128:128").arg(videoSize(width, height)).arg(fps),
         "-t", QString::number(seconds), "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-g",
         QString::number(fps), "-pix_fmt", "yuv420p", path},
        error);
}

bool TestMedia::flatClip(const QString& path, int width, int height, int fps, double seconds, QString* error)
{
    return ffmpeg({"-f", "lavfi", "-i",
                   QString("color=c=gray:size=%1:rate=%2").arg(videoSize(width, height)).arg(fps), "-t",
                   QString::number(seconds), "-c:v", "libx264", "-preset", "ultrafast", "-g",
                   QString::number(fps), "-pix_fmt", "yuv420p", path},
                  error);
}

QJsonObject TestMedia::probe(const QString& path)
{
    QByteArray out;
    // ffprobe's error text is dropped here, so a caller sees a failure only as an empty object.
    if (!run("ffprobe", {"-v", "error", "-of", "json", "-show_streams", "-show_format", path}, &out, nullptr,
             60000))
        return {};
    return VexoCore::JsonText::parse(out).object();
}

// One list of what ffprobe shows of a stream ("frames", "packets"), the first count (0: all).
static QJsonArray probeList(const QString& path, int streamIndex, int count, const QStringList& show,
                            const QString& key)
{
    QStringList args{"-v", "error", "-of", "json"};
    // The index counts all streams of the file, not those of one kind: 1 is the sound when a
    // single video stream comes first.
    args << show << "-select_streams" << QString::number(streamIndex);
    // The interval has no start and ends after count packets: 2 gives "%+#2". Without the option
    // ffprobe reads to the end.
    if (count > 0)
        args << "-read_intervals" << QString("%+#%1").arg(count);
    args << path;
    QByteArray out;
    if (!run("ffprobe", args, &out, nullptr, 120000))
        return {};
    return VexoCore::JsonText::parse(out).object().value(key).toArray();
}

QJsonArray TestMedia::frames(const QString& path, int streamIndex, int frameCount)
{
    return probeList(path, streamIndex, frameCount, {"-show_frames"}, "frames");
}

QJsonArray TestMedia::packets(const QString& path, int streamIndex, int packetCount)
{
    return probeList(path, streamIndex, packetCount, {"-show_packets", "-show_data_hash", "MD5"}, "packets");
}

QVector<int> TestMedia::pictureNumbers(const QString& path)
{
    // Must equal TestFrames::NumberBits, as the 20 rows cropped below must equal NumberBand; a
    // change there has to be repeated here.
    constexpr int Bits = 16;
    QByteArray out;
    QVector<int> numbers;
    // The band is averaged down to one grey byte per block: at 320 pixels wide, each byte is the
    // mean of 20 columns by 20 rows, which evens out coding noise. Passthrough neither repeats nor
    // drops pictures to hold a rate, so gaps and duplicates show in the numbers.
    if (!run("ffmpeg",
             {"-nostdin", "-v", "error", "-i", path, "-fps_mode", "passthrough", "-vf",
              QString("crop=iw:%1:0:0,scale=%2:1:flags=area").arg(20).arg(Bits), "-f", "rawvideo", "-pix_fmt",
              "gray", "-"},
             &out, nullptr, 120000))
        return numbers;
    // Pictures follow each other without headers, 16 bytes each, so 48 bytes give three numbers;
    // an incomplete tail is ignored.
    for (int at = 0; at + Bits <= out.size(); at += Bits)
    {
        int number = 0;
        // White blocks at positions 0 and 2 give 1 + 4 = 5. The cast matters where char is signed:
        // a byte of 255 would otherwise compare as -1 and read as black.
        for (int bit = 0; bit < Bits; ++bit)
            if (quint8(out.at(at + bit)) > 128)
                number |= 1 << bit;
        numbers << number;
    }
    return numbers;
}

int TestMedia::playedFrames(const QString& sdp, const QString& sdpFile, int seconds, QString* errors)
{
    QFile out(sdpFile);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    out.write(sdp.toUtf8());
    // Closed before the player starts, so that the whole text is on disk when ffmpeg opens the
    // file by name.
    out.close();
    QProcess player;
    // The whitelist is needed because the session file in turn opens udp and rtp inputs. With -an
    // the video is the only output stream, hence stream 0 in the count below.
    player.start("ffmpeg", {"-nostdin", "-v", "error", "-protocol_whitelist", "file,udp,rtp", "-i", sdpFile,
                            "-t", QString::number(seconds), "-an", "-f", "framecrc", "-"});
    // A timeout is no failure here: the player is killed and the frames it had listed still count.
    // One that never started gives 0, not -1.
    if (!player.waitForStarted(10000) || !player.waitForFinished(60000))
    {
        player.kill();
        player.waitForFinished();
    }
    if (errors)
        *errors = QString::fromUtf8(player.readAllStandardError());
    int frames = 0;
    // framecrc prints one line per frame, beginning with the stream index and a comma; its header
    // lines begin with # and are passed over.
    for (const QByteArray& line : player.readAllStandardOutput().split('\n'))
        if (line.startsWith("0,"))
            ++frames;
    return frames;
}
} // namespace PipelineTest
