// Time the row-write journal's load takes at the start, by the journal's
// size and content: whole, a damaged line in every hundred, and one line of
// a pathological pattern (braces never closed, small objects inside open
// ones). Read in one pass, the time per MiB stays flat as the size grows.
//   bench_rowWriteJournal [largest MiB [kind]]   (default 64, the read bound; every kind)
#include "vexoDMS/RowWriteJournal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdio>

namespace
{
QByteArray entryLine(int i)
{
    const QString uuid = QString("{bench-%1}").arg(i);
    return QJsonDocument(QJsonObject{{"dto", QJsonObject{{"archiveUuid", uuid},
                                                         {"ctxProducerKey", "{bench}"},
                                                         {"dtStart", 1765600000000.0 + i},
                                                         {"filePath", "/var/video/events/" + uuid + ".flv"}}},
                                     {"type", 2},
                                     {"start", true},
                                     {"detected", false}})
        .toJson(QJsonDocument::Compact);
}

// A journal of about `bytes` bytes of the kind.
QByteArray journal(const QString& kind, qint64 bytes)
{
    if (kind == "braces")
        return "[\n" + QByteArray(bytes, '{') + "\n]\n";
    if (kind == "small objects in open ones")
        return "[\n" + QByteArray("{\"a\":{}").repeated(int(bytes / 7)) + "\n]\n";
    QByteArray text = "[\n";
    for (int i = 0; text.size() < bytes; ++i)
    {
        QByteArray line = entryLine(i);
        if (kind == "damaged" && i % 100 == 50)
            line.truncate(line.size() / 2);
        text += line + ",\n";
    }
    text += entryLine(-1) + "\n]\n";
    return text;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int largest = argc > 1 ? std::max(1, atoi(argv[1])) : 64;
    std::printf("%-28s %8s %10s %10s %9s\n", "journal", "MiB", "entries", "ms", "ms/MiB");
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    for (const QString kind : {"whole", "damaged", "braces", "small objects in open ones"})
        for (int mib = 1; mib <= largest; mib *= 4)
        {
            if (!only.isEmpty() && kind != only)
                break;
            QTemporaryDir folder;
            Corvane::RowWriteJournal target(folder.path());
            const QByteArray text = journal(kind, qint64(mib) * 1024 * 1024 - 64);
            QFile file(target.path());
            if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
                return 1;
            file.close();
            QElapsedTimer timer;
            timer.start();
            const QJsonArray entries = target.load();
            const qint64 ms = timer.elapsed();
            std::printf("%-28s %8d %10d %10lld %9.1f\n", qPrintable(kind), mib, int(entries.size()),
                        static_cast<long long>(ms), double(ms) / mib);
        }
    return 0;
}
