/*
 * Holds archive rows and files against each other in both directions. problems() reads the rows,
 * checks and probes the file of each, and gathers the paths they name; that set then shows which
 * files on disk have no row. Last it goes through the files remember() noted and looks in the log
 * for those now gone, so remember() has to run while they still exist. Paths are compared in
 * canonical form, so that two spellings of one file count as the same.
 */
#include "ArchiveAudit.h"

#include "vexoCore/JsonText.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <cmath>

// FFmpeg's headers declare plain C functions; without this the linker would look for C++ names.
extern "C"
{
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace
{
QString canonical(const QString& path)
{
    const QString real = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath() is empty for a file that does not exist; the cleaned absolute path then
    // stands in, with symbolic links unresolved.
    return real.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : real;
}

struct Row
{
    QString uuid;
    int type = 0;
    bool final = false;
    QString filePath;
    qint64 durationMs = 0;
};

QList<Row> rowsOf(const QSqlDatabase& db, QString* error)
{
    QList<Row> rows;
    QSqlQuery q(db);
    // The values are read by position below, so the column order here must match the fields of
    // Row.
    if (!q.exec("SELECT archiveUuid, type, final, filePath, duration FROM archive WHERE id > 1"))
    {
        *error = "archive rows unreadable: " + q.lastError().text();
        return rows;
    }
    while (q.next())
        rows.append({q.value(0).toString(), q.value(1).toInt(), q.value(2).toBool(), q.value(3).toString(),
                     q.value(4).toLongLong()});
    return rows;
}
} // namespace

ArchiveAudit::ArchiveAudit(QString videoBasePath) : m_base(std::move(videoBasePath)) {}

QStringList ArchiveAudit::archiveFiles() const
{
    QStringList files;
    for (const char* folder : {"events", "tmlps", "tmlpsLong"})
    {
        // Hidden files are included, so a leftover dot file is also reported as having no row. A
        // folder that does not exist adds nothing.
        QDirIterator it(m_base + "/" + folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << canonical(it.next());
    }
    files.sort();
    return files;
}

void ArchiveAudit::remember(const QSqlDatabase& db)
{
    for (const QString& file : archiveFiles())
        m_remembered.insert(file);
    QString error;
    // Rows can name files outside the three folders, so those are noted as well. A file already
    // gone is left out; problems() reports it through its row.
    for (const Row& row : rowsOf(db, &error))
        if (QFileInfo::exists(row.filePath))
            m_remembered.insert(canonical(row.filePath));
}

double ArchiveAudit::probedSeconds(const QString& path, QString* error)
{
    // FFmpeg's demuxers read the file here as ffprobe would (its container
    // duration after the stream search), without a program start per file:
    // the audits probe every row, and a start of ffprobe costs more than
    // the reading.
    AVFormatContext* context = nullptr;
    int result = avformat_open_input(&context, QFile::encodeName(path).constData(), nullptr, nullptr);
    if (result >= 0)
        result = avformat_find_stream_info(context, nullptr);
    if (result < 0)
    {
        if (error)
        {
            char text[AV_ERROR_MAX_STRING_SIZE] = {};
            av_strerror(result, text, sizeof(text));
            *error = QString("FFmpeg cannot read %1: %2").arg(path, QString::fromUtf8(text));
        }
        // Needed when the open succeeded but the stream search failed. After a failed open the
        // context is null, which this call accepts.
        avformat_close_input(&context);
        return -1;
    }
    bool video = false;
    for (unsigned i = 0; i < context->nb_streams; ++i)
        video = video || context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    const bool known = context->duration != AV_NOPTS_VALUE;
    // The duration counts in units of 1/AV_TIME_BASE s: 12500000 gives 12.5 s. It is read before
    // the close frees the context.
    const double seconds = known ? double(context->duration) / AV_TIME_BASE : -1;
    avformat_close_input(&context);
    if (!video || !known)
    {
        if (error)
            *error = video ? "no duration" : "no video stream";
        return -1;
    }
    return seconds;
}

QStringList ArchiveAudit::problems(const QSqlDatabase& db, const QStringList& logMessages,
                                   bool requireFinal) const
{
    QStringList found;
    QString error;
    const QList<Row> rows = rowsOf(db, &error);
    // Returned alone, because without rows every file on disk would be reported as having none.
    if (!error.isEmpty())
        return {error};
    QSet<QString> named;
    for (const Row& row : rows)
    {
        const QString what = QString("row %1 (type %2, %3 ms, %4)")
                                 .arg(row.uuid)
                                 .arg(row.type)
                                 .arg(row.durationMs)
                                 .arg(row.filePath);
        // Noted before the checks, so that a file with a faulty row is not reported a second time
        // as a file without a row.
        named.insert(canonical(row.filePath));
        if (requireFinal && !row.final)
            found << what + ": not final";
        if (!QFileInfo(row.filePath).isFile())
        {
            // A row whose file went away (its folder removed, its disk gone)
            // is kept when the server said so in the log.
            const QString name = QFileInfo(row.filePath).fileName();
            // One line must hold both the file name and "missing"; the two words in separate lines
            // do not excuse the row.
            const bool logged = std::any_of(logMessages.cbegin(), logMessages.cend(),
                                            [&name](const QString& line)
                                            { return line.contains(name) && line.contains("missing"); });
            if (!logged)
                found << what + ": file missing";
            continue;
        }
        QString probeError;
        const double seconds = probedSeconds(row.filePath, &probeError);
        if (seconds < 0)
        {
            found << what + ": " + probeError;
            continue;
        }
        // A row that is not final still needs a readable file, but its duration is not compared.
        if (!row.final)
            continue;
        // A row of 90000 ms with type 1 expects 90 / 30 = 3 s, so 2 s to 4 s pass; with type 0 it
        // expects 90 s.
        const double expected = row.durationMs / 1000.0 / (isTimelapse(row.type) ? TimelapseSpeed : 1);
        if (std::fabs(seconds - expected) > ToleranceSeconds)
            found << what + QString(": the file plays %1 s, the row says %2 s").arg(seconds).arg(expected);
    }
    const QStringList files = archiveFiles();
    for (const QString& file : files)
        if (!named.contains(file))
            found << "file without a row: " + file;
    for (const QString& file : m_remembered)
    {
        if (QFileInfo::exists(file))
            continue;
        // The server may name it through another spelling of its folder
        // ("bin/../VideoArchive"): its name (the recording's id) is unique.
        const QString name = QFileInfo(file).fileName();
        // Any line with the name is enough here, unlike the row check above, which also asks for
        // "missing".
        const bool logged = std::any_of(logMessages.cbegin(), logMessages.cend(),
                                        [&name](const QString& line) { return line.contains(name); });
        if (!logged)
            found << "removed without a log line: " + file;
    }
    return found;
}
