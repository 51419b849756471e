// Cost of the core's parse routine for JSON from outside the process
// (a scan for repeated member names, then Qt's parser) against Qt's parser
// alone, on the same texts in the same run; and the resident memory that
// texts repeating a member name leave behind with each.
//   bench_jsonText [rounds]   (default 200)
#include "vexoCore/JsonText.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <functional>

namespace
{
// One object in an array, with a SID of 128 characters. It is the shortest of the timed texts, so
// fixed costs per call weigh most here.
QByteArray signIn()
{
    return QJsonDocument(
               QJsonArray{QJsonObject{
                   {"FN", "auth_trAuth"}, {"sign", "admin"}, {"SID", QString(128, 'c')}, {"_receiver", "1"}}})
        .toJson(QJsonDocument::Compact);
}

// A list answer of n camera rows, as the server writes it.
QByteArray listAnswer(int n)
{
    QJsonArray rows;
    // The two time values start at 1.7e12, beyond a 32-bit int; a double still holds them exactly,
    // being far below 2^53.
    for (int i = 0; i < n; ++i)
        rows.append(QJsonObject{{"id", i + 2},
                                {"deviceName", QString("camera %1").arg(i)},
                                {"source", "rtsp://127.0.0.1:8554/live"},
                                {"rstIdOwner", 2},
                                {"rstIdDeviceType", 2},
                                {"isDetectMotion", true},
                                {"tileIndex", i},
                                {"dtInsert", 1700000000000.0 + i},
                                {"dtUpdate", 1700000000000.0 + i},
                                {"uid", "{6f1c2b9e-1d2c-4c59-9d4e-8c7d2f0a1b3c}"}});
    return QJsonDocument(
               QJsonArray{QJsonObject{
                   {"FN", "device_saGetList"}, {"RES", true}, {"entries", rows}, {"_receiver", "3"}}})
        .toJson(QJsonDocument::Compact);
}

// Built by hand because a QJsonObject keeps one value per name and could not hold the repeats.
// With repetitions = 2 the inner object reads {"a":[1],"a":[1]}; the loop starts at 1 because the
// opening text already has the first member.
QByteArray repeatedName(int repetitions)
{
    QByteArray text = "[{\"FN\":\"auth_trAuth\",\"x\":{\"a\":[1]";
    for (int i = 1; i < repetitions; ++i)
        text += ",\"a\":[1]";
    return text + "}}]";
}

// Gives the total wall time of all rounds in milliseconds, not the time of one. Both parsers are
// called through the same std::function, so its small cost is in both figures.
double msFor(int rounds, const std::function<void()>& work)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rounds; ++i)
        work();
    return double(t.nsecsElapsed()) / 1e6;
}

// Takes the kB figure that follows the six characters of the VmRSS label in Linux's status file;
// -1 means that it could not be read.
qint64 residentKiB()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}
} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? QByteArray(argv[1]).toInt() : 200;
    struct Case
    {
        const char* name;
        QByteArray text;
        int rounds;
    };
    // Shorter texts run more often, so that their totals are long enough to compare: by default
    // 20000, 1000 and 200 parses.
    const Case cases[] = {{"sign-in message", signIn(), rounds * 100},
                          {"list answer, 100 rows", listAnswer(100), rounds * 5},
                          {"list answer, 1000 rows", listAnswer(1000), rounds}};
    std::printf("%-24s %10s %8s %14s %14s %7s\n", "text", "bytes", "rounds", "Qt alone ms", "routine ms",
                "ratio");
    for (const Case& c : cases)
    {
        const double qt = msFor(c.rounds, [&] { (void)QJsonDocument::fromJson(c.text); });
        const double ours = msFor(c.rounds, [&] { (void)VexoCore::JsonText::parse(c.text); });
        std::printf("%-24s %10d %8d %14.2f %14.2f %7.2f\n", c.name, c.text.size(), c.rounds, qt, ours,
                    ours / qt);
    }

    // 50 texts of 20000 repetitions each: what stays resident afterwards.
    const QByteArray repeated = repeatedName(20000);
    // The three readings bracket the two loops, so their order matters: each parser is charged
    // only with the growth since the reading before it. The text, 33 + 19999 * 8 + 3 = 160028
    // bytes, exists before the first reading and counts for neither.
    const qint64 start = residentKiB();
    const double refusedMs = msFor(50, [&] { (void)VexoCore::JsonText::parse(repeated); });
    const qint64 afterRoutine = residentKiB();
    const double qtMs = msFor(50, [&] { (void)QJsonDocument::fromJson(repeated); });
    const qint64 afterQt = residentKiB();
    std::printf("\n50 texts of %d bytes repeating one member name 20000 times\n", repeated.size());
    std::printf("%-24s %14s %14s\n", "", "time ms", "kept KiB");
    std::printf("%-24s %14.2f %14lld\n", "routine (refused)", refusedMs, afterRoutine - start);
    std::printf("%-24s %14.2f %14lld\n", "Qt alone (parsed)", qtMs, afterQt - afterRoutine);
    return 0;
}
