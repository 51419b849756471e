/*
 * Makes test media with the ffmpeg program and reads stream values back with ffprobe. makeClip
 * only builds the arguments for a synthetic picture and an optional tone; make adds the common
 * flags and the output path, runs the program and waits up to three minutes. The results lie in
 * the object's temporary folder, so their paths are valid only while it lives.
 */
#include "MediaFixtures.h"

#include <QProcess>

namespace fppTest
{
MediaFixtures::MediaFixtures() : m_dir(QDir::tempPath() + "/fpp-test-XXXXXX") {}

QString MediaFixtures::make(const QString& fileName, const QStringList& args, QString* error)
{
    const QString out = path(fileName);
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args + QStringList{out});
    // The wait also returns false when the program could not be started, so a machine without
    // ffmpeg gets an empty path too.
    if (!ffmpeg.waitForFinished(180000) || ffmpeg.exitCode() != 0)
    {
        if (error)
            *error = QString::fromLocal8Bit(ffmpeg.readAllStandardError());
        return {};
    }
    return out;
}

QString MediaFixtures::makeClip(const QString& fileName, int width, int height, int fps, double seconds,
                                int audioRate, int audioChannels, const QStringList& videoArgs)
{
    QStringList args{
        "-f", "lavfi", "-i",
        QString("testsrc2=size=%1x%2:rate=%3:duration=%4").arg(width).arg(height).arg(fps).arg(seconds)};
    if (audioRate > 0)
        args << "-f"
             << "lavfi"
             << "-i" << QString("sine=frequency=440:sample_rate=%1:duration=%2").arg(audioRate).arg(seconds);
    // Placed before the fixed codec options: ffmpeg uses the last of a repeated option, so a -g
    // given here yields to the 25 below.
    args << videoArgs;
    args << "-c:v"
         << "libx264"
         << "-preset"
         << "ultrafast"
         << "-g"
         << "25";
    if (audioRate > 0)
        args << "-c:a"
             << "aac"
             << "-ac" << QString::number(audioChannels);
    return make(fileName, args);
}

QMap<QString, QString> MediaFixtures::probe(const QString& file, const QString& stream,
                                            const QString& entries, bool countFrames)
{
    QProcess ffprobe;
    QStringList args{"-v",
                     "error",
                     "-select_streams",
                     stream,
                     "-show_entries",
                     "stream=" + entries,
                     "-of",
                     "default=noprint_wrappers=1"};
    // Makes ffprobe decode the stream, which the nb_read_frames entry needs.
    if (countFrames)
        args.prepend("-count_frames");
    ffprobe.start("ffprobe", args << file);
    ffprobe.waitForFinished(180000);
    QMap<QString, QString> values;
    for (const QString& line :
         QString::fromLocal8Bit(ffprobe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
    {
        // Splits at the first equals sign, so a value may contain more of them. Lines without a
        // key are skipped.
        const int eq = line.indexOf('=');
        if (eq > 0)
            values.insert(line.left(eq), line.mid(eq + 1).trimmed());
    }
    return values;
}
} // namespace fppTest
