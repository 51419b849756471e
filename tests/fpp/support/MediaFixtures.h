#pragma once
// Media clips for the wrapper's tests, made with the ffmpeg program in a
// temporary folder that is removed with the object.
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace fppTest
{
class MediaFixtures
{
public:
    MediaFixtures();

    bool valid() const { return m_dir.isValid(); }
    QString path(const QString& fileName) const { return m_dir.filePath(fileName); }

    // Runs ffmpeg with the arguments (after "-hide_banner -loglevel error -y");
    // the output file is the last argument. Returns the output path, empty on failure.
    QString make(const QString& fileName, const QStringList& args, QString* error = nullptr);
    // A clip of video (testsrc2) and, when audioRate > 0, sine audio.
    QString makeClip(const QString& fileName, int width, int height, int fps, double seconds,
                     int audioRate = 0, int audioChannels = 1, const QStringList& videoArgs = {});
    // ffprobe's values by key for the entries of one stream ("v:0", "a:0").
    static QMap<QString, QString> probe(const QString& file, const QString& stream, const QString& entries,
                                        bool countFrames = false);

private:
    QTemporaryDir m_dir;
};
} // namespace fppTest
