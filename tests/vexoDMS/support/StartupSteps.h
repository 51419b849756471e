#pragma once
// The start-up steps of the media server as a first start shows them, in the
// order start-up runs them: shared by the start-up suite and the whole-server
// suite. No state; used on the test's thread.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace
{
// The start-up steps as a first start shows them: the lines each writes to
// the "main" log (in this order) and the settings each writes with their
// defaults as the settings file holds them. A step that starts to log or to
// keep a setting adds it to its row. An invalid default is checked by the
// test that sets or reads that value.
struct StartupStep
{
    QString name;
    QStringList lines;
    QVariantMap settings;
};

const QList<StartupStep> kStartupSteps = {
    {"settings defaults",
     {},
     {
         {"log/logging", "true"},
         {"log/logtype", "full"},
         {"server/isFirstRun", "true"},
         {"server/port", "59351"},
         {"db/drvname", "QSQLITE"},
         {"db/host", "127.0.0.1"},
         {"db/port", "5432"},
         {"db/dbname", "corvane"},
         {"db/username", "corvane"},
         {"db/userpwd", "tebsul"},
         {"p2pServer/enabled", "true"},
         {"p2pServer/ip", "127.0.0.1"},
         {"p2pServer/port", "59360"},
         {"p2pServer/user", ""},
         {"p2pServer/pwd", ""},
         {"p2pServer/key", ""},
         {"p2pServer/udpResolverPort", "50005"},
     }},
    {"video base path", {}, {{"generalSettings/videoBasePath", QVariant()}}},
    {"main log", {"main log instance inited successfully"}, {}},
    {"single-instance check", {"About to test server port"}, {}},
    {"database", {"About to init DB", "DB successfully inited"}, {}},
    // The tables step also makes the settings rows of every user and clears
    // stale Telegram link states; those calls write no line of their own.
    {"controllers, models, tables and settings rows",
     {"About to init controllers and models", "Controllers and models successfully inited",
      "About to init DB Tables", "DB tables successfully inited"},
     {}},
    {"FFmpeg", {"About to init FFmpeg", "FFmpeg successfully inited"}, {}},
    {"pipeline managers", {"About to init restrimer", "Restrimer inited successfully"}, {}},
    {"YouTube uploads",
     {"About to init YoutubeUpload engine", "YoutubeUpload engine inited successfully"},
     {}},
    {"Telegram uploads",
     {"About to init TelegramUpload engine", "TelegramUpload engine inited successfully"},
     {}},
    {"camera search", {"About to init Onfiv serach engine", "Onfiv serach engine inited successfully"}, {}},
    {"connection table",
     {"About to global table connections", "Global table connections inited successfully"},
     {}},
    {"relay link",
     {"About to init VEXO client P2P network", "Vexo Client P2P network inited successfuly"},
     {}},
    {"TCP server", {"About to init tcp server", "Tcp server inited successfully"}, {}},
};

inline QStringList startupLines()
{
    QStringList lines;
    for (const StartupStep& step : kStartupSteps)
        lines << step.lines;
    return lines;
}

inline QVariantMap startupSettings()
{
    QVariantMap settings;
    for (const StartupStep& step : kStartupSteps)
        settings.insert(step.settings);
    return settings;
}
} // namespace
