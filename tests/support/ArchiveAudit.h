#pragma once
// Test helper: the archive rows of a media server's database held against
// the files of its archive folders ("events", "tmlps", "tmlpsLong" under the
// video base folder). Every row's file exists, ffprobe reads it with a video
// stream, and its played length matches the row's duration within 1 s (a
// timelapse file plays 30 times faster than the time its row spans), unless
// the file is gone and a log line names it as missing; no
// file of the archive folders is without a row; every file that was there
// when remember() looked and is gone now is named in the log.
// Lives in the test's thread; owned by the test. Runs ffprobe.
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class ArchiveAudit
{
public:
    explicit ArchiveAudit(QString videoBasePath);

    // Notes the files of the archive folders and the files rows name now.
    void remember(const QSqlDatabase& db);

    // Every disagreement, one text each; empty when rows and files agree.
    // logMessages: the server's log lines (any form that holds the path).
    // With requireFinal every row must be final (the server has stopped).
    QStringList problems(const QSqlDatabase& db, const QStringList& logMessages,
                         bool requireFinal = true) const;

    // The files of the archive folders, canonical paths, sorted.
    QStringList archiveFiles() const;

    // The played length of a media file in seconds as ffprobe reports it
    // (read by FFmpeg's libraries in this process), -1 with *error when
    // FFmpeg cannot read it or finds no video.
    static double probedSeconds(const QString& path, QString* error = nullptr);

    // Row types whose files play 30 times faster than real time.
    static bool isTimelapse(int type) { return type == 1 || type == 3; }
    static constexpr int TimelapseSpeed = 30;
    static constexpr double ToleranceSeconds = 1.0;

private:
    QString m_base;
    QSet<QString> m_remembered;
};
