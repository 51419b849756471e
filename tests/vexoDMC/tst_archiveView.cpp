// The archive screens against the real media server (SQLite), with archive
// rows seeded beside generated recordings and one camera on an RTSP test
// server that the server records itself, driven by real pointer and key
// events (xdotool) on the test display: one timeline line per camera with a
// bar per finished recording of the day, placed and coloured by its row, the
// same bars after two refreshes; the long-timelapse toggle asks for type 3
// only; the scroll bar's grips zoom and its handle scrolls; a click on a line
// selects that camera; a click inside a recording plays that file from that
// moment (the screen changes), a click in a gap goes to the next recording;
// playback moves from a timelapse to an event at the event's start and on
// into the next files; another day picked in the calendar shows that day, and
// one without recordings stops and empties the player; a
// recording that is not on this computer says so; the event player window
// opened from the events table plays, pauses on Space, plays a clip at its
// end again on Space and seeks with its slider, also without a connection;
// the extended archive table lists the
// day's events with their upload states and follows the server's push of a
// new event; the event the server recorded plays on the timeline.
#include "ArchiveClips.h"
#include "CalendarPopup.h"
#include "DisplayServer.h"
#include "FixedTimeOfDay.h"
#include "FreePort.h"
#include "QuickItems.h"
#include "RtspTestServer.h"
#include "Screenshots.h"
#include "ServerDevices.h"
#include "ServerRun.h"
#include "ShellFixture.h"
#include "WireTestClient.h"

#include "vexoClientController/controller/ControllerItemBase.h"
#include "vexoCore/JsonText.h"
#include "vexoCore/Utils.h"
#include "vexoDMC/qmlvlc/VlcPlayer.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QProcess>
#include <QQmlProperty>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <QtTest>

using PipelineTest::RtspTestServer;
using VexoCore::DTO;

using ArchiveClips::makeClip;
using ArchiveClips::secondsOfDay;

// The recordings lie at 10:00 of today: the suite runs at a set time of day
// (after them, and far from midnight), whatever the hour it starts.
CORVANE_FIXED_TIME_OF_DAY("14:00:00")

class TestArchiveView : public QObject
{
    Q_OBJECT

    ServerRun m_server;
    RtspTestServer m_gateCamera;
    ShellFixture m_client;
    WireTestClient m_wire;
    quint16 m_port = 0;
    qint64 m_door = 0;
    qint64 m_yard = 0;
    qint64 m_owner = 0;
    int m_rtspType = 0;
    qint64 m_gate = 0; // the camera on the RTSP test server
    // A camera whose name is longer than the archive's camera column.
    const QString m_longName = "the loading bay camera by the north gate of the warehouse";
    QDate m_otherDay;
    double m_base = 0; // today 10:00 local, milliseconds since the epoch
    QMap<QString, QString> m_clips;
    QMap<QString, qint64> m_rows;
    QString m_db = QUuid::createUuid().toString();

    QQuickWindow* main() { return m_client.main; }
    QObject* globals() { return main()->findChild<QObject*>("globalObjects"); }
    QQuickItem* page() { return ShellFixture::item(main(), "pageArchive"); }
    QQuickItem* timeLine() { return ShellFixture::item(main(), "timeLineBox"); }
    QObject* player()
    {
        return page()->property("video").value<QObject*>()->property("player").value<QObject*>();
    }
    QString mrl() { return player()->property("mrl").toString(); }
    int answers() { return page()->property("amountOfArchiveAnswers").toInt(); }
    QString url(const QString& clip) { return QUrl::fromLocalFile(m_clips.value(clip)).toString(); }
    ClientController::ControllerItemBase* archiveController()
    {
        return qobject_cast<ClientController::ControllerItemBase*>(
            page()->property("archiveController").value<QObject*>());
    }

    QSqlQuery exec(const QString& sql, const QVariantMap& values = {})
    {
        QSqlQuery query(QSqlDatabase::database(m_db));
        query.prepare(sql);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            query.bindValue(it.key(), it.value());
        [&] { QVERIFY2(query.exec(), qPrintable(query.lastError().text() + " " + sql)); }();
        return query;
    }
    // An archive row as the recording handler leaves it when a recording ends.
    void addRow(const QString& name, qint64 device, int type, double start, double end, const QString& file,
                bool final = true, const QVariantMap& extra = {})
    {
        QVariantMap values{{":d", device},
                           {":o", m_owner},
                           {":n", device == m_door ? "door" : "yard"},
                           {":t", type},
                           {":u", QUuid::createUuid().toString()},
                           {":s", qint64(start)},
                           {":e", qint64(end)},
                           {":du", qint64(end - start)},
                           {":x", qint64(secondsOfDay(start) * 1000)},
                           {":f", file},
                           {":final", final},
                           {":now", QDateTime::currentMSecsSinceEpoch()},
                           {":det", extra.value("detected", "Unidentified object")},
                           {":yt", extra.value("youtube", "created")},
                           {":tg", extra.value("telegram", "created")}};
        QSqlQuery q = exec(
            "INSERT INTO archive (rstIDDevice, rstIdOwner, deviceName, type, archiveUuid, dtStart, dtEnd, "
            "duration, xOffset, filePath, final, dtInsert, dtUpdate, detected, youtubeUploadedStatus, "
            "tgUploadedStatus) VALUES (:d, :o, :n, :t, :u, :s, :e, :du, :x, :f, :final, :now, :now, "
            ":det, :yt, :tg)",
            values);
        m_rows.insert(name, q.lastInsertId().toLongLong());
    }

    QVariantList bars(qint64 device)
    {
        QVariant result;
        QMetaObject::invokeMethod(timeLine(), "barsOf", Q_RETURN_ARG(QVariant, result),
                                  Q_ARG(QVariant, device));
        return result.toList();
    }
    QStringList barIds(qint64 device)
    {
        QStringList ids;
        for (const QVariant& bar : bars(device))
            ids << bar.toMap().value("id").toString();
        ids.sort();
        return ids;
    }
    QStringList rowIds(const QStringList& names)
    {
        QStringList ids;
        for (const QString& name : names)
            ids << QString::number(m_rows.value(name));
        ids.sort();
        return ids;
    }
    // Shows the span around `epochMs` at a zoom where one second is some pixels wide.
    void showAround(double epochMs)
    {
        timeLine()->setProperty("xScaleFactor", 100);
        timeLine()->setProperty("xOffsetSeconds", secondsOfDay(epochMs) - 20);
        QVERIFY(DisplayServer::waitFreshFrames(main()));
    }
    // A press on the scale at the moment `epochMs`.
    void clickScaleAt(double epochMs)
    {
        QQuickItem* scale = ShellFixture::item(main(), "timeLineScale");
        QVERIFY(scale);
        const double pps = timeLine()->property("pixelPerSecond").toDouble();
        const double x = (secondsOfDay(epochMs) - timeLine()->property("xOffsetSeconds").toDouble()) * pps;
        QVERIFY(x > 0 && x < scale->width());
        DisplayServer::clickAtPoint(DisplayServer::screenPoint(scale, QPointF(x + 0.5, scale->height() / 2)));
    }
    double cursorEpoch()
    {
        const double day = page()->property("dateRange").toMap().value("dtStart").toDouble();
        return day + timeLine()->property("currentPosition").toDouble() * 1000;
    }
    QStringList lineNames()
    {
        QStringList names;
        for (const QVariant& line : timeLine()->property("lines").toList())
            names << line.toMap().value("deviceName").toString();
        return names;
    }
    int lineOf(const QString& name) { return lineNames().indexOf(name); }
    void selectLine(int index)
    {
        DisplayServer::clickAt(
            ShellFixture::item(main(), QString("archiveDeviceRow%1").arg(index).toLatin1().constData()));
        QTRY_COMPARE_WITH_TIMEOUT(timeLine()->property("mainCurrentIndex").toInt(), index, 30000);
    }
    void pauseIfPlaying()
    {
        if (page()->property("playerState").toString() == "play")
            DisplayServer::clickAt(ShellFixture::item(main(), "archivePauseButton"));
        QTRY_VERIFY_WITH_TIMEOUT(page()->property("playerState").toString() != "play", 30000);
    }

    // The visible top-level window, other than the main one, that shows the named item.
    QQuickWindow* windowWith(const char* itemName)
    {
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (auto* quick = qobject_cast<QQuickWindow*>(w))
                if (quick != main() && quick->isVisible() &&
                    ShellFixture::visualItem(quick->contentItem(), itemName))
                    return quick;
        return nullptr;
    }
    // Picks a day in the calendar's pop-up with real clicks and waits for
    // that day's archive answer; the pop-up is closed again.
    void pickCalendarDay(const QDate& day)
    {
        int before = 0;
        CalendarPopup::pickDay(ShellFixture::item(main(), "archiveCalendarButton"), day,
                               [&] { before = answers(); });
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(answers() > before, 10000);
    }
    QQuickWindow* eventWindow() { return windowWith("externalArchivePlayer"); }
    QQuickItem* eventPlayer()
    {
        return eventWindow() ? ShellFixture::visualItem(eventWindow()->contentItem(), "externalArchivePlayer")
                             : nullptr;
    }
    QObject* eventVideoPlayer()
    {
        return eventPlayer()->property("video").value<QObject*>()->property("player").value<QObject*>();
    }
    int visibleWindows()
    {
        int n = 0;
        for (QWindow* w : QGuiApplication::topLevelWindows())
            n += w->isVisible() ? 1 : 0;
        return n;
    }
    // The first finished event recording of a device, as the server wrote it.
    QVariantMap finishedEventOf(qint64 device)
    {
        QSqlQuery q = exec("SELECT id, dtStart, dtEnd, filePath FROM archive WHERE rstIDDevice = :d AND "
                           "type = 2 AND final = 1 ORDER BY id LIMIT 1",
                           {{":d", device}});
        if (!q.next())
            return {};
        return {{"id", q.value(0)}, {"dtStart", q.value(1)}, {"dtEnd", q.value(2)}, {"file", q.value(3)}};
    }
    // Opens the event player as the events table does, for a row of the server.
    QObject* openEventPlayer(const QVariantMap& entry)
    {
        QObject* utils = globals()->property("utils").value<QObject*>();
        QVariant made;
        const QVariant properties = QVariantMap{{"isWindow", true}, {"entry", entry}};
        const QVariant url = QString("qrc:/qml/archive/ExternalArchivePlayer.qml");
        QMetaObject::invokeMethod(utils, "createDynamicObject", Q_RETURN_ARG(QVariant, made),
                                  Q_ARG(QVariant, QVariant::fromValue<QObject*>(page())),
                                  Q_ARG(QVariant, url), Q_ARG(QVariant, properties));
        return made.value<QObject*>();
    }
    // Opens the event player as a user does: a double click on the event's
    // row in the events table of the desktop page. False when the row is not
    // shown.
    bool openEventFromTable(qint64 id)
    {
        DisplayServer::clickAt(ShellFixture::item(main(), "tabDesktop"));
        QQuickItem* view = ShellFixture::item(main(), "eventsTableView");
        if (!view || !QTest::qWaitFor([view] { return view->isVisible(); }, 30000))
            return false;
        QObject* controller = view->property("controller").value<QObject*>();
        int top = -1;
        if (!QTest::qWaitFor(
                [&]
                {
                    const int row = QuickItems::rowOf(controller, "id", QString::number(id));
                    return row >= 0 && (top = QuickItems::rowTop(view, row, 30)) >= 0;
                },
                30000))
            return false;
        DisplayServer::clickAtPoint(DisplayServer::screenPoint(view, QPointF(30, top + 12)), 1, 2);
        return true;
    }
    // The event player plays its file, or (its clip three seconds long, and
    // the machine busy) has played it to its end already.
    static bool playsOrPlayed(QObject* player)
    {
        const int state = player->property("state").toInt();
        return state == 3 || state == 6;
    }
    // Pauses the event player with Space (its window has the keys) while it
    // plays. Each press is followed by the page's answer to it (its state)
    // or by the player's own report that it plays: the player's state alone
    // may still be the one from before the press. In "play", Space pauses a
    // clip that plays and plays one at its end again from its start; on a
    // busy machine the short clip may end before the press lands (it then
    // plays again, to be paused by the next press), or just after the page
    // paused it (the player is then at its end, and the next press plays it
    // again).
    bool pauseEventPlayer(QObject* player)
    {
        QObject* states = eventPlayer()->property("playerStates").value<QObject*>();
        auto pageState = [states] { return states->property("state").toString(); };
        auto state = [player] { return player->property("state").toInt(); };
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            const bool wasPlay = pageState() == "play";
            QSignalSpy playing(player, SIGNAL(mediaPlayerPlaying()));
            DisplayServer::xdotool({"key", "space"});
            if (!wasPlay)
            {
                if (!QTest::qWaitFor([&] { return pageState() == "play" && !playing.isEmpty(); }, 30000))
                    return false;
                continue;
            }
            if (!QTest::qWaitFor([&] { return pageState() == "paused" || !playing.isEmpty(); }, 30000))
                return false;
            if (pageState() != "paused")
                continue; // it was at its end and plays again
            // The player follows the page: paused, or at its end already.
            if (!QTest::qWaitFor([&] { return state() == 4 || state() == 6; }, 30000))
                return false;
            if (state() == 4)
                return true;
        }
        return false;
    }
    void closeEventPlayer()
    {
        if (QQuickWindow* w = eventWindow())
            w->close();
        QTRY_VERIFY_WITH_TIMEOUT(!eventWindow(), 30000);
    }
    QVariantMap serverRow(const QString& name)
    {
        QSqlQuery q = exec("SELECT * FROM archive WHERE id = :id", {{":id", m_rows.value(name)}});
        QVariantMap row;
        if (q.next())
            for (int i = 0; i < q.record().count(); ++i)
                row.insert(q.record().fieldName(i), q.value(i));
        row["final"] = true;
        return row;
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("xdotool").isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test display and xdotool");
        QVERIFY(m_server.valid());
        QVERIFY((m_port = ServerDevices::startSignedIn(m_server, m_wire)) != 0);
        QVERIFY((m_rtspType = ServerDevices::rtspType(m_wire)) > 0);
        qint64* ids[2] = {&m_yard, &m_door};
        const char* names[2] = {"yard", "door"};
        for (int i = 0; i < 2; ++i)
            QVERIFY((*ids[i] = ServerDevices::addCamera(
                         m_wire, m_rtspType, names[i], QString("rtsp://127.0.0.1:%1/none").arg(freeTcpPort()),
                         i, false)) > 0);

        QVERIFY(ServerDevices::addCamera(m_wire, m_rtspType, m_longName,
                                         QString("rtsp://127.0.0.1:%1/none").arg(freeTcpPort()), 2,
                                         false) > 0);

        const QString folder = m_server.path("VideoArchive/test");
        // (longEvent: five minutes, a clip no key press outlasts.)
        const QList<QPair<QString, QPair<QString, int>>> clips = {
            {"a", {"testsrc2", 10}},   {"b", {"smptebars", 3}}, {"c", {"testsrc", 10}},
            {"d", {"rgbtestsrc", 10}}, {"l", {"testsrc2", 20}}, {"longEvent", {"smptebars", 300}}};
        for (const auto& clip : clips)
        {
            m_clips.insert(clip.first, folder + "/" + clip.first + ".mp4");
            QVERIFY(makeClip(m_clips.value(clip.first), clip.second.first, clip.second.second));
        }

        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", m_db);
            db.setDatabaseName(m_server.path("var/lib/vexoDMS/main.db"));
            QVERIFY(db.open());
        }
        QSqlQuery owner = exec("SELECT rstIdOwner FROM device WHERE id = :d", {{":d", m_door}});
        QVERIFY(owner.next());
        m_owner = owner.value(0).toLongLong();
        owner.finish();

        const QDate today = QDate::currentDate();
        m_base = double(QDateTime(today, QTime(10, 0)).toMSecsSinceEpoch());
        const double b = m_base;
        addRow("T1", m_door, 1, b, b + 10000, m_clips["a"]);
        addRow("E1", m_door, 2, b + 3000, b + 6000, m_clips["b"], true,
               {{"detected", "person"}, {"youtube", "uploaded"}, {"telegram", "error"}});
        addRow("T2", m_door, 1, b + 10001, b + 20001, m_clips["c"]);
        addRow("T3", m_door, 1, b + 60000, b + 70000, m_clips["d"]);
        addRow("L", m_door, 3, b + 120000, b + 140000, m_clips["l"]);
        addRow("N", m_door, 1, b + 200000, b + 210000, m_clips["d"], false); // still recording
        addRow("Y", m_door, 2, b - 86400000, b - 86397000, m_clips["b"]);    // yesterday
        addRow("M", m_door, 2, b + 300000, b + 303000, "/nonexistent/elsewhere/{missing}.mp4");
        addRow("E2", m_yard, 2, b + 1000, b + 4000, m_clips["b"], true, {{"detected", "car"}});
        // Another day of this month, shown in the calendar's page of today.
        m_otherDay = today.addDays(today.day() > 1 ? -1 : 1);
        const double other = double(QDateTime(m_otherDay, QTime(10, 0)).toMSecsSinceEpoch());
        addRow("O", m_door, 1, other, other + 10000, m_clips["a"]);
        addRow("T4", m_yard, 1, b, b + 10000, m_clips["a"]);

        QVERIFY(m_client.start(m_server.root(), {{"server/port", m_port}}));
        QQuickItem* connect = ShellFixture::item(m_client.login, "connectButton");
        QTRY_VERIFY_WITH_TIMEOUT(connect->isEnabled(), 30000);
        QVERIFY(QTest::qWaitForWindowExposed(m_client.login));
        DisplayServer::clickAt(connect);
        QTRY_VERIFY_WITH_TIMEOUT(main()->isVisible(), 20000);
        QVERIFY(QTest::qWaitForWindowExposed(main()));
        QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::isShown(main()), 30000);
        main()->setHeight(1000); // room for the timeline's lines under the video
        DisplayServer::clickAt(ShellFixture::item(main(), "tabArchive"));
        QVERIFY(page());
        QTRY_VERIFY_WITH_TIMEOUT(page()->isVisible(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(answers() > 0, 20000);
    }

    // A window a failed case left open would cover the next case's clicks.
    void cleanup()
    {
        for (const char* name : {"externalArchivePlayer", "archiveExtendedTable"})
            if (QQuickWindow* w = windowWith(name))
                w->close();
    }

    void cleanupTestCase()
    {
        m_client.stop();
        QSqlDatabase::database(m_db, false).close();
        QSqlDatabase::removeDatabase(m_db);
    }

    // One line per camera (sorted by name), one bar per finished recording of
    // the day of types 1 and 2, placed by its start and length and coloured
    // by its type; two refreshes that bring a known row again leave them so.
    void timelineLinesAndBars()
    {
        // Every camera of the server (it makes its own at the first start).
        QStringList names;
        for (const QJsonValue& row : m_wire.ask("device_trGetList", DTO()).value("entries").toArray())
            names << row.toObject().value("deviceName").toString();
        names.sort(Qt::CaseInsensitive);
        QVERIFY(names.contains("door") && names.contains("yard"));
        QTRY_COMPARE_WITH_TIMEOUT(lineNames(), names, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(barIds(m_door), rowIds({"T1", "E1", "T2", "T3", "M"}), 30000);
        QCOMPARE(barIds(m_yard), rowIds({"E2", "T4"}));
        for (const QVariant& bar : bars(m_door))
            if (bar.toMap().value("id").toLongLong() == m_rows["T1"])
            {
                QCOMPARE(bar.toMap().value("xOffset").toDouble(), 36000.0);
                QCOMPARE(bar.toMap().value("duration").toDouble(), 10000.0 / 60000);
            }
        // The list request: the day, finished rows, types 1 or 2.
        const QJsonObject request = archiveController()->trGetListParams();
        const QJsonArray where = request.value("where").toArray();
        QCOMPARE(where.size(), 2);
        QCOMPARE(where.at(1).toObject().value("expressions").toArray().size(), 2);

        // On screen: an event bar is red over the timelapse's green.
        showAround(m_base);
        QQuickItem* line =
            ShellFixture::item(main(), QString("archiveLine%1").arg(lineOf("door")).toLatin1().constData());
        QVERIFY(line && line->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::isShown(main()), 30000);
        QVERIFY(DisplayServer::waitFreshFrames(main()));
        const QImage shot = DisplayServer::onScreen(timeLine());
        shot.save(screenshotPath("archive_timeline"));
        const double pps = timeLine()->property("pixelPerSecond").toDouble();
        const QPointF lineTopLeft = line->mapToItem(timeLine(), QPointF(0, 0));
        const int y = int(lineTopLeft.y() + line->height() / 2);
        auto colourAt = [&](double epochMs)
        {
            const int x = int(lineTopLeft.x() + secondsOfDay(epochMs) * pps);
            return QColor(shot.pixel(x, y));
        };
        const QColor event = colourAt(m_base + 4500);
        const QColor timelapse = colourAt(m_base + 1500);
        const QColor gap = colourAt(m_base + 40000);
        QVERIFY2(event.red() > 120 && event.green() < 100, qPrintable(event.name()));
        QVERIFY2(timelapse.green() > 120 && timelapse.red() < 100, qPrintable(timelapse.name()));
        QVERIFY2(gap != event && gap != timelapse, qPrintable(gap.name()));

        // Two refreshes, each bringing a known row again.
        auto* controller = archiveController();
        for (int i = 0; i < 2; ++i)
        {
            exec("UPDATE archive SET dtUpdate = :t WHERE id = :id",
                 {{":t", QDateTime::currentMSecsSinceEpoch() + 1000 * (i + 1)}, {":id", m_rows["T1"]}});
            const int before = answers();
            QMetaObject::invokeMethod(controller, "onAutoUpdateTimerTimeout");
            QTRY_VERIFY_WITH_TIMEOUT(answers() > before, 10000);
        }
        QCOMPARE(barIds(m_door), rowIds({"T1", "E1", "T2", "T3", "M"}));
        QCOMPARE(barIds(m_yard), rowIds({"E2", "T4"}));
        // Each line row of the timeline's model holds its bars.
        QObject* lineModel = page()
                                 ->property("videoLineListController")
                                 .value<QObject*>()
                                 ->property("originalModel")
                                 .value<QObject*>();
        QVariantList lineRows;
        QMetaObject::invokeMethod(lineModel, "rows", Q_RETURN_ARG(QVariantList, lineRows));
        QMap<qint64, QStringList> kept;
        for (const QVariant& r : lineRows)
        {
            QStringList ids;
            const QJsonArray stored =
                VexoCore::JsonText::parse(r.toMap().value("modelOfArchiveLine").toString().toUtf8()).array();
            for (const QJsonValue& bar : stored)
                ids << QString::number(bar.toObject().value("id").toVariant().toLongLong());
            ids.sort();
            kept.insert(r.toMap().value("rstIDDevice").toLongLong(), ids);
        }
        QCOMPARE(kept.value(m_door), rowIds({"T1", "E1", "T2", "T3", "M"}));
        QCOMPARE(kept.value(m_yard), rowIds({"E2", "T4"}));
    }

    // The toggle asks for long timelapses alone, and back.
    void longTimelapseToggle()
    {
        QQuickItem* toggle = ShellFixture::item(main(), "archiveLongTimelapseButton");
        int before = answers();
        DisplayServer::clickAt(toggle);
        QTRY_VERIFY_WITH_TIMEOUT(answers() > before, 10000);
        const QJsonArray expressions = archiveController()
                                           ->trGetListParams()
                                           .value("where")
                                           .toArray()
                                           .at(1)
                                           .toObject()
                                           .value("expressions")
                                           .toArray();
        QCOMPARE(expressions.size(), 1);
        QCOMPARE(expressions.at(0).toObject().value("role").toString(), QString("type"));
        QCOMPARE(expressions.at(0).toObject().value("value").toInt(), 3);
        QCOMPARE(barIds(m_door), rowIds({"L"}));
        QCOMPARE(barIds(m_yard), QStringList());
        before = answers();
        DisplayServer::clickAt(toggle);
        QTRY_VERIFY_WITH_TIMEOUT(answers() > before, 10000);
        QCOMPARE(barIds(m_door), rowIds({"T1", "E1", "T2", "T3", "M"}));
    }

    // The scroll bar's grips zoom by resizing the handle: the right grip
    // keeps the handle's left end (the first visible second), the left grip
    // its right end (the last visible second); the bars grow on screen as
    // the visible span shrinks. The handle's middle scrolls without zooming.
    void scrollBarGripsZoomAndHandleScrolls()
    {
        pauseIfPlaying();
        selectLine(lineOf("door"));
        pauseIfPlaying();
        QQuickItem* bar = ShellFixture::item(main(), "timeLineScrollBar");
        QQuickItem* handle = ShellFixture::item(main(), "timeLineScrollHandle");
        QQuickItem* line =
            ShellFixture::item(main(), QString("archiveLine%1").arg(lineOf("door")).toLatin1().constData());
        QVERIFY(bar && handle && line);
        const double w = bar->width();
        QVERIFY(w > 600);
        auto zoom = [&] { return timeLine()->property("xScaleFactor").toDouble(); };
        auto offset = [&] { return timeLine()->property("xOffsetSeconds").toDouble(); };
        auto visibleSeconds = [&] { return w * timeLine()->property("secondPerPixel").toDouble(); };
        // The zoom at which the handle is a third of the bar.
        QVariant third;
        QMetaObject::invokeMethod(bar, "zoomForHandle", Q_RETURN_ARG(QVariant, third),
                                  Q_ARG(QVariant, w / 3));
        const double startZoom = third.toDouble();
        // The handle's ends as the display shows them (its colours differ from the track's).
        auto handleOnScreen = [&]
        {
            const QImage shot = DisplayServer::onScreen(bar);
            const QRgb track = QColor("#c3c3c3").rgb();
            int first = -1, last = -1;
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixel(x, shot.height() / 2) != track)
                {
                    if (first < 0)
                        first = x;
                    last = x;
                }
            return QPair<int, int>(first, last);
        };
        // The span of the door's bars on screen (10:00:00 to 10:05:03), in pixels;
        // the red cursor line is no bar.
        auto barSpanOnScreen = [&]
        {
            const QImage shot = DisplayServer::onScreen(line->parentItem()->parentItem());
            const int y =
                int(line->mapToItem(line->parentItem()->parentItem(), QPointF(0, line->height() / 2)).y());
            int first = -1, last = -1;
            for (int x = 0; x < shot.width(); ++x)
            {
                const QColor c(shot.pixel(x, y));
                const bool cursor = c.red() > 240 && c.green() < 20 && c.blue() < 20;
                if (!cursor && (c.green() > c.blue() + 30 || c.red() > c.blue() + 30))
                {
                    if (first < 0)
                        first = x;
                    last = x;
                }
            }
            return first < 0 ? 0 : last - first + 1;
        };
        // Pressed once the bar has the pointer, released once it had all
        // the moves; the screen then shows the outcome.
        auto drag = [&](QPointF from, double dx)
        {
            const QPoint a = bar->mapToGlobal(from).toPoint();
            QVERIFY(DisplayServer::drag(a, a + QPoint(qRound(dx), 0), 8));
            QVERIFY(DisplayServer::waitFreshFrames(main()));
        };
        const double span = 303; // seconds from the first bar's start to the last one's end
        const double gripCentre = 5.5;
        const double y = bar->height() / 2;
        const double narrow = 30; // handle width after each grip drag

        // The right grip, dragged left.
        timeLine()->setProperty("xScaleFactor", startZoom);
        timeLine()->setProperty("xOffsetSeconds", 36000 - 600); // 09:50
        QVERIFY(DisplayServer::waitFreshFrames(main()));
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(handle->width() - w / 3) < 0.5, 30000);
        const double left = handle->x();
        const QPair<int, int> before = handleOnScreen();
        QVERIFY2(qAbs(before.first - left) <= 1 && qAbs(before.second - (left + w / 3)) <= 2,
                 qPrintable(QString("%1 %2, %3").arg(before.first).arg(before.second).arg(left)));
        const int wideBars = barSpanOnScreen();
        QVERIFY2(qAbs(wideBars - span / 3600 * 96 * startZoom) <= 2, qPrintable(QString::number(wideBars)));
        const double spanBefore = visibleSeconds();
        // Over the grip: the split cursor, the grip turns black.
        const QPoint over = bar->mapToGlobal(QPointF(left + w / 3 - gripCentre, y)).toPoint();
        DisplayServer::moveTo(over);
        QTRY_COMPARE_WITH_TIMEOUT(main()->cursor().shape(), Qt::SplitHCursor, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(
            QColor(DisplayServer::onScreen(bar).pixel(int(left + w / 3 - gripCentre), int(y))),
            QColor(Qt::black), 30000);
        drag(QPointF(left + w / 3 - gripCentre, y), -(w / 3 - narrow));
        const double expected = startZoom * (w / 3) / narrow;
        QVERIFY2(qAbs(zoom() - expected) / expected < 0.06,
                 qPrintable(QString("%1 %2").arg(zoom()).arg(expected)));
        QVERIFY(qAbs(offset() - (36000 - 600)) < 0.5); // the left end stays
        QVERIFY(visibleSeconds() < spanBefore / 8);
        QPair<int, int> after = handleOnScreen();
        QVERIFY2(qAbs(after.first - before.first) <= 1 && qAbs(after.second - after.first + 1 - narrow) <= 2,
                 qPrintable(QString("%1 %2").arg(after.first).arg(after.second)));
        QVERIFY(DisplayServer::waitFreshFrames(main()));
        const int zoomedBars = barSpanOnScreen();
        QVERIFY2(qAbs(zoomedBars - span / 3600 * 96 * zoom()) <= 2,
                 qPrintable(QString("%1 at zoom %2").arg(zoomedBars).arg(zoom())));
        QVERIFY(zoomedBars > 8 * wideBars);
        DisplayServer::onScreen(timeLine()).save(screenshotPath("archive_timeline_zoomed"));

        // The left grip, dragged right: the last visible second stays.
        timeLine()->setProperty("xScaleFactor", startZoom);
        timeLine()->setProperty("xOffsetSeconds", 36600 - 88200.0 / 3); // the right end at 10:10
        QVERIFY(DisplayServer::waitFreshFrames(main()));
        const double rightEnd = offset() + visibleSeconds();
        const QPair<int, int> before2 = handleOnScreen();
        drag(QPointF(handle->x() + gripCentre, y), w / 3 - narrow);
        QVERIFY2(qAbs(zoom() - expected) / expected < 0.06,
                 qPrintable(QString("%1 %2").arg(zoom()).arg(expected)));
        QVERIFY2(qAbs(offset() + visibleSeconds() - rightEnd) < 1,
                 qPrintable(QString::number(offset() + visibleSeconds() - rightEnd)));
        const QPair<int, int> after2 = handleOnScreen();
        QVERIFY2(qAbs(after2.second - before2.second) <= 1 &&
                     qAbs(after2.second - after2.first + 1 - narrow) <= 2,
                 qPrintable(QString("%1 %2 / %3").arg(after2.first).arg(after2.second).arg(before2.second)));
        QVERIFY(DisplayServer::waitFreshFrames(main()));
        QVERIFY(barSpanOnScreen() > 8 * wideBars);

        // The middle scrolls and keeps the zoom.
        timeLine()->setProperty("xScaleFactor", startZoom);
        timeLine()->setProperty("xOffsetSeconds", 36000 - 7200); // 08:00
        QVERIFY(DisplayServer::waitFreshFrames(main()));
        const QPair<int, int> before3 = handleOnScreen();
        const QPoint middle = bar->mapToGlobal(QPointF(handle->x() + w / 6, y)).toPoint();
        DisplayServer::moveTo(middle);
        QTRY_COMPARE_WITH_TIMEOUT(main()->cursor().shape(), Qt::ArrowCursor, 30000);
        drag(QPointF(handle->x() + w / 6, y), 40);
        QCOMPARE(zoom(), startZoom);
        QVERIFY2(qAbs(offset() - (36000 - 7200 + 40 / w * 88200)) < 88200 / w,
                 qPrintable(QString::number(offset() - (36000 - 7200))));
        const QPair<int, int> after3 = handleOnScreen();
        QVERIFY(qAbs(after3.first - before3.first - 40) <= 1);
        QVERIFY(qAbs((after3.second - after3.first) - (before3.second - before3.first)) <= 1);
        QVERIFY(qAbs(barSpanOnScreen() - wideBars) <= 1);

        // Ctrl, Shift and the wheel over the lines scroll by 300 seconds a step.
        const double scrolled = offset();
        QQuickItem* lineArea = line->parentItem()->parentItem();
        const QPoint overLines =
            lineArea->mapToGlobal(QPointF(100, line->mapToItem(lineArea, QPointF(0, line->height() / 2)).y()))
                .toPoint();
        DisplayServer::moveTo(overLines);
        QVERIFY(DisplayServer::pointerHandledAt(overLines));
        DisplayServer::xdotool({"keydown", "ctrl+shift"});
        DisplayServer::xdotool({"click", "5"});
        DisplayServer::xdotool({"click", "5"});
        DisplayServer::xdotool({"click", "4"});
        DisplayServer::xdotool({"keyup", "ctrl+shift"});
        QTRY_COMPARE_WITH_TIMEOUT(offset(), scrolled + 300, 30000);
        QCOMPARE(zoom(), startZoom);
    }

    // A press inside a recording shows that file from that moment; a press
    // in a gap goes to the start of the next recording.
    void clickPlaysRecordingOrNext()
    {
        selectLine(lineOf("door"));
        pauseIfPlaying();
        showAround(m_base);
        QQuickItem* area = ShellFixture::item(main(), "archiveVideoArea");
        const QImage before = DisplayServer::onScreen(area);
        clickScaleAt(m_base + 1500);
        QTRY_COMPARE_WITH_TIMEOUT(mrl(), url("a"), 30000);
        QVERIFY(qAbs(cursorEpoch() - (m_base + 1500)) < 1000);
        QTRY_VERIFY_WITH_TIMEOUT(player()->property("frameCount").toInt() > 0, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::onScreen(area) != before, 30000);
        // Shown from that moment: about 15 % into the ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(player()->property("position").toDouble() > 0.08, 30000);
        QVERIFY2(player()->property("position").toDouble() < 0.5,
                 qPrintable(player()->property("position").toString()));
        DisplayServer::onScreen(main()->contentItem()).save(screenshotPath("archive_clicked"));

        // In the gap between T2 and T3: T3 from its start.
        clickScaleAt(m_base + 40000);
        QTRY_COMPARE_WITH_TIMEOUT(mrl(), url("d"), 30000);
        QCOMPARE(cursorEpoch(), m_base + 60000);
        // After the last recording of the day: nothing plays.
        showAround(m_base + 400000);
        clickScaleAt(m_base + 400000);
        QTRY_COMPARE_WITH_TIMEOUT(mrl(), QString(), 30000);

        // Then a press 7 s into T1 opens it at that moment: the first
        // frame's short run (1.5 s) could not carry a play from its start
        // beyond 15 %.
        showAround(m_base);
        clickScaleAt(m_base + 7000);
        QTRY_COMPARE_WITH_TIMEOUT(mrl(), url("a"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(player()->property("position").toDouble() >= 0.65, 30000);
        QVERIFY2(player()->property("position").toDouble() < 0.9,
                 qPrintable(player()->property("position").toString()));
    }

    // A click on a timeline line selects that camera: its line and device
    // row turn the selection colour, the cursor stays, and the player shows
    // that camera's recording at the cursor; the keys then act on it, and
    // while playing a click on another line plays on there.
    void clickOnLineSelectsThatCamera()
    {
        selectLine(lineOf("door"));
        pauseIfPlaying();
        showAround(m_base);
        clickScaleAt(m_base + 2000);
        QTRY_COMPARE_WITH_TIMEOUT(mrl(), url("a"), 30000); // the door's first timelapse
        const double cursor = cursorEpoch();
        const int yard = lineOf("yard");
        const int door = lineOf("door");
        QQuickItem* yardLine =
            ShellFixture::item(main(), QString("archiveLine%1").arg(yard).toLatin1().constData());
        QQuickItem* doorLine =
            ShellFixture::item(main(), QString("archiveLine%1").arg(door).toLatin1().constData());
        QQuickItem* yardRow =
            ShellFixture::item(main(), QString("archiveDeviceRow%1").arg(yard).toLatin1().constData());
        QVERIFY(yardLine && doorLine && yardRow);
        // In the gap after the yard's recordings, away from the cursor.
        const double pps = timeLine()->property("pixelPerSecond").toDouble();
        const double gapX = secondsOfDay(m_base + 15000) * pps;
        DisplayServer::clickAtPoint(
            DisplayServer::screenPoint(yardLine, QPointF(gapX, yardLine->height() / 2)));
        QTRY_COMPARE_WITH_TIMEOUT(timeLine()->property("mainCurrentIndex").toInt(), yard, 30000);
        // The cursor stays, not at the click 13 s away (the first frame's
        // short run may nudge it, by more while a busy machine holds back
        // the picture that ends the run).
        QVERIFY2(qAbs(cursorEpoch() - cursor) < 5000, qPrintable(QString::number(cursorEpoch() - cursor)));
        // The yard's event covers the cursor.
        QTRY_COMPARE_WITH_TIMEOUT(mrl(), url("b"), 30000);
        QVERIFY(DisplayServer::waitFreshFrames(main()));
        const QColor selection("#0c74d5");
        auto colourOnScreen = [&](QQuickItem* item, double x)
        {
            const QPoint p = DisplayServer::screenPoint(item, QPointF(x, item->height() / 2));
            return QColor(
                QGuiApplication::primaryScreen()->grabWindow(0, p.x(), p.y(), 1, 1).toImage().pixel(0, 0));
        };
        QCOMPARE(colourOnScreen(yardLine, gapX), selection);
        QVERIFY(colourOnScreen(doorLine, gapX) != selection);
        QCOMPARE(colourOnScreen(yardRow, yardRow->width() - 3), selection);
        DisplayServer::onScreen(main()->contentItem()).save(screenshotPath("archive_line_selected"));

        // The device list has the keys: Space plays.
        QTRY_VERIFY_WITH_TIMEOUT(ShellFixture::item(main(), "archiveDeviceList")->hasActiveFocus(), 30000);
        DisplayServer::xdotool({"key", "space"});
        QTRY_COMPARE_WITH_TIMEOUT(page()->property("playerState").toString(), QString("play"), 30000);
        // Playing, a click on the door's line plays on there.
        DisplayServer::clickAtPoint(
            DisplayServer::screenPoint(doorLine, QPointF(gapX, doorLine->height() / 2)));
        QTRY_COMPARE_WITH_TIMEOUT(timeLine()->property("mainCurrentIndex").toInt(), door, 30000);
        QCOMPARE(page()->property("playerState").toString(), QString("play"));
        QTRY_VERIFY_WITH_TIMEOUT(mrl() == url("a") || mrl() == url("b"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(player()->property("state").toInt(), 3, 30000);
        pauseIfPlaying();
    }

    // A double-click on a device row plays; a click on the video toggles
    // play and pause.
    void rowDoubleClickPlaysVideoClickToggles()
    {
        selectLine(lineOf("door"));
        pauseIfPlaying();
        showAround(m_base);
        clickScaleAt(m_base + 1000);
        QTRY_COMPARE_WITH_TIMEOUT(mrl(), url("a"), 30000);
        QQuickItem* row = ShellFixture::item(
            main(), QString("archiveDeviceRow%1").arg(lineOf("door")).toLatin1().constData());
        DisplayServer::clickAt(row, 1, 2);
        QTRY_COMPARE_WITH_TIMEOUT(page()->property("playerState").toString(), QString("play"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(player()->property("state").toInt(), 3, 30000);
        QQuickItem* area = ShellFixture::item(main(), "archiveVideoArea");
        DisplayServer::clickAt(area);
        QTRY_COMPARE_WITH_TIMEOUT(page()->property("playerState").toString(), QString("paused"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(player()->property("state").toInt(), 4, 30000);
        DisplayServer::clickAt(area);
        QTRY_COMPARE_WITH_TIMEOUT(page()->property("playerState").toString(), QString("play"), 30000);
        pauseIfPlaying();
    }

    // Playing from inside the first timelapse: the event takes over at its
    // start, the timelapse goes on after it, then the next file.
    void playbackFollowsTheRecordings()
    {
        selectLine(lineOf("door"));
        showAround(m_base);
        clickScaleAt(m_base + 1000);
        QTRY_COMPARE_WITH_TIMEOUT(mrl(), url("a"), 30000);
        QStringList seen{mrl()};
        QList<double> at{cursorEpoch()};
        auto record = [&]
        {
            if (seen.last() != mrl())
            {
                seen << mrl();
                at << cursorEpoch();
            }
        };
        // Each change recorded as the player reports it (once the page's
        // handler that made it is over), not at the next look of a poll.
        // (The calls still queued go with the follower, whatever way this ends.)
        auto* vlc = qobject_cast<QmlVlc::VlcPlayer*>(player());
        QVERIFY(vlc);
        QObject follower;
        connect(vlc, &QmlVlc::VlcPlayer::mediaPlayerMediaChanged, &follower, record, Qt::QueuedConnection);
        DisplayServer::clickAt(ShellFixture::item(main(), "archivePlayButton"));
        QTRY_COMPARE_WITH_TIMEOUT(page()->property("playerState").toString(), QString("play"), 30000);
        QTest::qWaitFor([&] { return seen.size() >= 4; }, 60000);
        vlc->disconnect(&follower);
        QStringList times;
        for (double t : at)
            times << QString::number(t - m_base);
        QVERIFY2(seen == (QStringList{url("a"), url("b"), url("a"), url("c")}),
                 qPrintable(seen.join(" ") + " at " + times.join(" ")));
        QVERIFY2(qAbs(at[1] - (m_base + 3000)) < 1000, qPrintable(QString::number(at[1] - m_base)));
        QVERIFY2(at[2] >= m_base + 6000 && at[2] < m_base + 7000,
                 qPrintable(QString::number(at[2] - m_base)));
        QVERIFY2(at[3] >= m_base + 10000 && at[3] < m_base + 11000,
                 qPrintable(QString::number(at[3] - m_base)));

        // Space on the device list pauses.
        QTRY_VERIFY_WITH_TIMEOUT(ShellFixture::item(main(), "archiveDeviceList")->hasActiveFocus(), 30000);
        DisplayServer::xdotool({"key", "space"});
        QTRY_COMPARE_WITH_TIMEOUT(page()->property("playerState").toString(), QString("paused"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(player()->property("state").toInt(), 4, 30000);

        // Right moves the cursor five seconds on and shows what lies there.
        const double before = cursorEpoch();
        QSignalSpy paused(player(), SIGNAL(mediaPlayerPaused()));
        DisplayServer::xdotool({"key", "Right"});
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(cursorEpoch() - (before + 5000)) < 600, 30000);
        // The picture there is shown by a short play that pauses again; the
        // cursor follows the player's reports until then.
        QTRY_VERIFY_WITH_TIMEOUT(!paused.isEmpty() && player()->property("state").toInt() == 4, 30000);
        QVERIFY(ShellFixture::queuedWorkDone());

        // Ctrl and the wheel over the scale zoom by one step (down: out, since 100 is the
        // largest zoom), the cursor keeping its place.
        QQuickItem* scale = ShellFixture::item(main(), "timeLineScale");
        const double zoom = timeLine()->property("xScaleFactor").toDouble();
        const double cursorX = (timeLine()->property("currentPosition").toDouble() -
                                timeLine()->property("xOffsetSeconds").toDouble()) *
                               timeLine()->property("pixelPerSecond").toDouble();
        const QPoint over = DisplayServer::screenPoint(scale);
        DisplayServer::moveTo(over);
        DisplayServer::xdotool({"keydown", "ctrl"});
        DisplayServer::xdotool({"click", "4"}); // in beyond the largest zoom: ignored
        DisplayServer::xdotool({"click", "5"});
        DisplayServer::xdotool({"keyup", "ctrl"});
        QTRY_COMPARE_WITH_TIMEOUT(timeLine()->property("xScaleFactor").toDouble(), zoom - 0.2, 30000);
        const double cursorXAfter = (timeLine()->property("currentPosition").toDouble() -
                                     timeLine()->property("xOffsetSeconds").toDouble()) *
                                    timeLine()->property("pixelPerSecond").toDouble();
        QVERIFY(qAbs(cursorXAfter - cursorX) < 1.0);
    }

    // A recording whose file is not on this computer says so.
    void missingFileShowsMessage()
    {
        selectLine(lineOf("door"));
        pauseIfPlaying();
        showAround(m_base + 300000);
        clickScaleAt(m_base + 301500);
        QQuickItem* message = ShellFixture::item(main(), "archiveIssueText");
        QTRY_VERIFY_WITH_TIMEOUT(message->isVisible(), 30000);
        QVERIFY(message->property("text").toString().contains("cannot be played on this computer"));
        QCOMPARE(mrl(), QString()); // the player is emptied
        DisplayServer::onScreen(main()->contentItem()).save(screenshotPath("archive_missing_file"));
    }

    // Another day picked in the calendar (real clicks in its pop-up) asks
    // for that day's recordings: its bars replace today's, on screen too;
    // back to today, today's bars return.
    void calendarDayShowsThatDaysRecordings()
    {
        auto pickDay = [&](const QDate& day) { pickCalendarDay(day); };
        const QDate today = QDate::currentDate();
        pickDay(m_otherDay);
        if (QTest::currentTestFailed())
            return;
        const QVariantMap range = page()->property("dateRange").toMap();
        QCOMPARE(range.value("dtStart").toDouble(),
                 double(QDateTime(m_otherDay, QTime(0, 0)).toMSecsSinceEpoch()));
        QCOMPARE(range.value("dtEnd").toDouble(),
                 double(QDateTime(m_otherDay, QTime(23, 59, 59, 999)).toMSecsSinceEpoch()));
        // The kept request names the day and no longer carries its one-off mark.
        const QJsonObject request = archiveController()->trGetListParams();
        QVERIFY(!request.contains("_dateRangeChanged"));
        const QJsonArray day =
            request.value("where").toArray().at(0).toObject().value("expressions").toArray();
        QCOMPARE(day.at(0).toObject().value("value").toDouble(), range.value("dtStart").toDouble());
        QStringList expected = rowIds({"O"});
        if (m_otherDay < today)
            expected = rowIds({"O", "Y"});
        QCOMPARE(barIds(m_door), expected);
        QCOMPARE(barIds(m_yard), QStringList());
        // On screen: the other day's timelapse at 10:00:05, green.
        const double other = double(QDateTime(m_otherDay, QTime(10, 0)).toMSecsSinceEpoch());
        showAround(other);
        QQuickItem* line =
            ShellFixture::item(main(), QString("archiveLine%1").arg(lineOf("door")).toLatin1().constData());
        const QPoint at = line->mapToGlobal(QPointF(secondsOfDay(other + 5000) *
                                                        timeLine()->property("pixelPerSecond").toDouble(),
                                                    line->height() / 2))
                              .toPoint();
        const QColor shown(
            QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixel(0, 0));
        QVERIFY2(shown.green() > 120 && shown.red() < 100, qPrintable(shown.name()));
        QCOMPARE(ShellFixture::item(main(), "archiveCalendarButton")->property("selectedDate").toDate(),
                 m_otherDay);

        pickDay(today);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(barIds(m_door), rowIds({"T1", "E1", "T2", "T3", "M"}));
        QCOMPARE(barIds(m_yard), rowIds({"E2", "T4"}));
    }

    // A day without recordings chosen while a recording plays: the player
    // stops and is emptied (no picture, no file), the cursor's recording of
    // the old day is gone; back to today, a press plays again.
    void dayWithoutRecordingsStopsThePlayer()
    {
        const QDate today = QDate::currentDate();
        selectLine(lineOf("door"));
        pauseIfPlaying();
        showAround(m_base);
        clickScaleAt(m_base + 1500);
        QTRY_COMPARE_WITH_TIMEOUT(mrl(), url("a"), 30000);
        DisplayServer::clickAt(ShellFixture::item(main(), "archivePlayButton"));
        QTRY_COMPARE_WITH_TIMEOUT(page()->property("playerState").toString(), QString("play"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(player()->property("frameCount").toInt() > 0, 60000);
        QQuickItem* area = ShellFixture::item(main(), "archiveVideoArea");
        QTRY_VERIFY_WITH_TIMEOUT(distinctColours(DisplayServer::onScreen(area)) > 16, 30000);

        // Two days away from today and from the other day with recordings.
        const QDate empty = today.addDays(today.day() > 2 ? -2 : 2);
        QVERIFY(empty != m_otherDay);
        pickCalendarDay(empty);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(barIds(m_door), QStringList());
        QTRY_COMPARE_WITH_TIMEOUT(mrl(), QString(), 30000);
        // The player's state follows its own events, after the file is gone.
        QTRY_VERIFY_WITH_TIMEOUT(page()->property("playerState").toString() != "play", 30000);
        QVERIFY(!ShellFixture::item(main(), "archiveIssueText")->isVisible());
        // On screen: the black of an empty player.
        QTRY_VERIFY_WITH_TIMEOUT(distinctColours(DisplayServer::onScreen(area)) <= 2, 30000);
        DisplayServer::onScreen(main()->contentItem()).save(screenshotPath("archive_empty_day"));

        pickCalendarDay(today);
        if (QTest::currentTestFailed())
            return;
        showAround(m_base);
        clickScaleAt(m_base + 1500);
        QTRY_COMPARE_WITH_TIMEOUT(mrl(), url("a"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(player()->property("frameCount").toInt() > 0, 60000);
        pauseIfPlaying();
    }

    // The events table opens a finished event in the event player window,
    // which plays the recorded file; Space pauses it and plays it again.
    void eventPlayerFromEventsTable()
    {
        DisplayServer::clickAt(ShellFixture::item(main(), "tabDesktop"));
        QQuickItem* view = ShellFixture::item(main(), "eventsTableView");
        QVERIFY(view);
        QTRY_VERIFY_WITH_TIMEOUT(view->isVisible(), 30000);
        QObject* controller = view->property("controller").value<QObject*>();
        QObject* proxy = controller->property("proxyModel").value<QObject*>();
        QTRY_VERIFY_WITH_TIMEOUT(
            proxy->property("rowCount").toInt() >= 3 || QuickItems::shownRowCount(controller) >= 3, 10000);
        // The row of the event on screen.
        int row = -1;
        for (int i = 0; i < 10 && row < 0; ++i)
            if (QuickItems::proxyValue(proxy, i, "id").toLongLong() == m_rows["E1"])
                row = i;
        QVERIFY(row >= 0);
        const int top = QuickItems::rowTop(view, row, 30);
        QVERIFY(top >= 0);
        DisplayServer::clickAtPoint(DisplayServer::screenPoint(view, QPointF(30, top + 12)), 1, 2);
        QTRY_VERIFY_WITH_TIMEOUT(eventWindow(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::isShown(eventWindow()), 30000);
        QCOMPARE(eventWindow()->size(), QSize(700, 560));
        QCOMPARE(eventWindow()->title(), QString("Event on 'door'"));
        QObject* player = eventVideoPlayer();
        QCOMPARE(player->property("mrl").toString(), url("b"));
        QTRY_VERIFY_WITH_TIMEOUT(playsOrPlayed(player), 30000);
        QQuickItem* area = ShellFixture::item(eventWindow(), "archiveVideoArea");
        const QImage first = DisplayServer::onScreen(area);
        if (player->property("state").toInt() == 6)
        {
            // At its end already: Space plays it again from its start.
            DisplayServer::clickAt(ShellFixture::item(eventWindow(), "eventElapsedText"));
            DisplayServer::xdotool({"key", "space"});
        }
        QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::onScreen(area) != first, 30000);
        QObject* slider = eventPlayer()->property("slider").value<QObject*>();
        const double from = secondsOfDay(m_base + 3000) * 1000;
        QCOMPARE(slider->property("from").toDouble(), from);
        QCOMPARE(slider->property("to").toDouble(), from + 3000);
        eventWindow()->grabWindow().save(screenshotPath("event_player"));

        // Space pauses: the picture stands still; Space again plays.
        DisplayServer::clickAt(ShellFixture::item(eventWindow(), "eventElapsedText"));
        QVERIFY(pauseEventPlayer(player));
        // The clip has ten frames a second: paused, the picture on the screen
        // comes to rest (the player may still show the frames it had
        // decoded), three frame periods without a change, and stays.
        QImage still = DisplayServer::onScreen(area);
        QElapsedTimer unchanged;
        unchanged.start();
        auto atRest = [&]
        {
            DisplayServer::waitFreshFrames(eventWindow());
            const QImage now = DisplayServer::onScreen(area);
            if (now != still)
            {
                still = now;
                unchanged.restart();
            }
            return unchanged.elapsed() >= 300;
        };
        QTRY_VERIFY_WITH_TIMEOUT(atRest(), 30000);
        QVERIFY(ShellFixture::queuedWorkDone());
        QVERIFY(DisplayServer::waitFreshFrames(eventWindow()));
        QCOMPARE(DisplayServer::onScreen(area), still);
        const int frames = player->property("frameCount").toInt();
        DisplayServer::xdotool({"key", "space"});
        QTRY_COMPARE_WITH_TIMEOUT(
            eventPlayer()->property("playerStates").value<QObject*>()->property("state").toString(),
            QString("play"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(
            player->property("frameCount").toInt() > frames || player->property("state").toInt() == 6, 30000);

        // Played to its end, the page still says "play" with nothing
        // playing: Space plays the clip again from its start.
        QTRY_COMPARE_WITH_TIMEOUT(player->property("state").toInt(), 6, 60000);
        QObject* states = eventPlayer()->property("playerStates").value<QObject*>();
        QCOMPARE(states->property("state").toString(), QString("play"));
        QVERIFY(ShellFixture::queuedWorkDone());
        QSignalSpy playing(player, SIGNAL(mediaPlayerPlaying()));
        QSignalSpy reports(player, SIGNAL(mediaPlayerPositionChanged(double)));
        DisplayServer::xdotool({"key", "space"});
        QTRY_VERIFY_WITH_TIMEOUT(!playing.isEmpty(), 30000);
        QCOMPARE(states->property("state").toString(), QString("play"));
        QTRY_VERIFY_WITH_TIMEOUT(!reports.isEmpty(), 30000);
        double earliest = 1;
        for (const QList<QVariant>& report : reports)
            earliest = qMin(earliest, report.first().toDouble());
        QVERIFY2(earliest < 0.5, qPrintable(QString::number(earliest)));
        closeEventPlayer();
    }

    // The slider seeks: pressed, the event plays while the handle moves;
    // released in the paused state, the player pauses at the slider's place
    // and the elapsed time shows it, also when the short clip played to its
    // end while the slider was held (as it may on a busy machine).
    void eventPlayerSliderSeeks_data()
    {
        QTest::addColumn<bool>("heldToTheEnd");
        QTest::newRow("released while it plays") << false;
        QTest::newRow("released after the clip's end") << true;
    }
    void eventPlayerSliderSeeks()
    {
        QFETCH(bool, heldToTheEnd);
        QVERIFY(openEventPlayer(serverRow("E1")));
        QTRY_VERIFY_WITH_TIMEOUT(eventWindow() && DisplayServer::isShown(eventWindow()), 10000);
        QObject* player = eventVideoPlayer();
        QTRY_VERIFY_WITH_TIMEOUT(playsOrPlayed(player), 30000);
        DisplayServer::clickAt(ShellFixture::item(eventWindow(), "eventElapsedText"));
        QVERIFY(pauseEventPlayer(player));
        auto* slider = qobject_cast<QQuickItem*>(eventPlayer()->property("slider").value<QObject*>());
        QVERIFY(slider);
        const double from = slider->property("from").toDouble();
        const double to = slider->property("to").toDouble();
        const double left = slider->property("leftPadding").toDouble();
        const double track = slider->property("availableWidth").toDouble() - 26; // less the handle
        const double y = slider->height() / 2;
        auto xAt = [&](double share) { return left + 13 + share * track; };
        const QPoint start =
            slider->mapToGlobal(QPointF(xAt(slider->property("position").toDouble()), y)).toPoint();
        const QPoint end = slider->mapToGlobal(QPointF(xAt(2.0 / 3), y)).toPoint();
        QSignalSpy playing(player, SIGNAL(mediaPlayerPlaying()));
        QVERIFY(DisplayServer::drag(start, QPoint(end.x(), start.y()), 6, false));
        // Pressed: the event plays (the player says so; on a busy machine
        // the short clip may have played to its end by now).
        QTRY_VERIFY_WITH_TIMEOUT(slider->property("pressed").toBool(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!playing.isEmpty(), 30000);
        if (heldToTheEnd)
            QTRY_COMPARE_WITH_TIMEOUT(player->property("state").toInt(), 6, 30000);
        DisplayServer::xdotool({"mouseup", "1"});
        QTRY_VERIFY_WITH_TIMEOUT(!slider->property("pressed").toBool(), 30000);
        const double share = (slider->property("value").toDouble() - from) / (to - from);
        QVERIFY2(qAbs(share - 2.0 / 3) < 0.05, qPrintable(QString::number(share)));
        QTRY_COMPARE_WITH_TIMEOUT(player->property("state").toInt(), 4, 30000);
        QCOMPARE(eventPlayer()->property("playerStates").value<QObject*>()->property("state").toString(),
                 QString("paused"));
        QCOMPARE(ShellFixture::item(eventWindow(), "eventElapsedText")->property("text").toString(),
                 QString("00:00:02"));
        // Played on, the file goes on from the slider's place (the reports
        // of the seek queued before have run).
        QVERIFY(ShellFixture::queuedWorkDone());
        QSignalSpy reports(player, SIGNAL(mediaPlayerPositionChanged(double)));
        QVERIFY(reports.isValid());
        DisplayServer::xdotool({"key", "space"});
        QTRY_VERIFY_WITH_TIMEOUT(!reports.isEmpty(), 30000);
        const double resumed = reports.first().first().toDouble();
        QVERIFY2(qAbs(resumed - share) < 0.1, qPrintable(QString("%1 for %2").arg(resumed).arg(share)));
        closeEventPlayer();
    }

    // An event whose file is not on this computer says so; one that runs
    // past midnight keeps its slider's range in order.
    void eventPlayerMissingFileAndMidnight()
    {
        const QDateTime midnight(QDate::currentDate().addDays(1), QTime(0, 0));
        const double start = double(midnight.toMSecsSinceEpoch()) - 2000;
        QVariantMap entry{{"id", 999},
                          {"type", 2},
                          {"deviceName", "door"},
                          {"dtStart", start},
                          {"dtEnd", start + 6000},
                          {"duration", 6000},
                          {"filePath", "/nonexistent/elsewhere/{late}.mp4"},
                          {"detected", "person"}};
        QVERIFY(openEventPlayer(entry));
        QTRY_VERIFY_WITH_TIMEOUT(eventWindow() && DisplayServer::isShown(eventWindow()), 10000);
        QObject* slider = eventPlayer()->property("slider").value<QObject*>();
        QCOMPARE(slider->property("to").toDouble() - slider->property("from").toDouble(), 6000.0);
        QCOMPARE(slider->property("from").toDouble(), 86398000.0);
        QQuickItem* message = ShellFixture::item(eventWindow(), "archiveIssueText");
        QTRY_VERIFY_WITH_TIMEOUT(message->isVisible(), 30000);
        QVERIFY(message->property("text").toString().contains("cannot be played on this computer"));
        QCOMPARE(eventVideoPlayer()->property("mrl").toString(), QString());
        eventWindow()->grabWindow().save(screenshotPath("event_player_missing_file"));
        closeEventPlayer();
    }

    // The extended table: the day's events with their upload states.
    void extendedTableListsUploadStates()
    {
        DisplayServer::clickAt(ShellFixture::item(main(), "tabArchive"));
        QTRY_VERIFY_WITH_TIMEOUT(page()->isVisible(), 30000);
        DisplayServer::clickAt(ShellFixture::item(main(), "archiveExtendedButton"));
        QQuickWindow* window = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((window = windowWith("archiveExtendedTable")) != nullptr, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::isShown(window), 30000);
        QQuickItem* table = ShellFixture::item(window, "archiveExtendedTable");
        QVERIFY(table);
        QTRY_VERIFY_WITH_TIMEOUT(table->property("amountOfAnswers").toInt() > 0, 10000);
        QObject* list = table->property("archiveController")
                            .value<QObject*>()
                            ->property("originalModel")
                            .value<QObject*>();
        QVariantList rows;
        QMetaObject::invokeMethod(list, "rows", Q_RETURN_ARG(QVariantList, rows));
        QMap<qint64, QVariantMap> byId;
        for (const QVariant& r : rows)
            byId.insert(r.toMap().value("id").toLongLong(), r.toMap());
        QCOMPARE(byId.keys(), (QList<qint64>{m_rows["E1"], m_rows["M"], m_rows["E2"]}));
        QCOMPARE(byId[m_rows["E1"]].value("youtubeUploadedStatus").toString(), QString("uploaded"));
        QCOMPARE(byId[m_rows["E1"]].value("tgUploadedStatus").toString(), QString("error"));
        QCOMPARE(byId[m_rows["E2"]].value("tgUploadedStatus").toString(), QString("created"));
        // The cells show the states, and the times in the short relative form ("10:05" today).
        QStringList shown;
        std::function<void(QQuickItem*)> collect = [&](QQuickItem* item)
        {
            if (item->isVisible() && item->inherits("QQuickText"))
                shown << item->property("text").toString();
            for (QQuickItem* child : item->childItems())
                collect(child);
        };
        const QString missingTime = VexoCore::Utils().utcmsec2LocalDateTime(qint64(m_base + 300000));
        QTRY_VERIFY2_WITH_TIMEOUT(
            (shown.clear(), collect(ShellFixture::item(window, "archiveExtendedTableView")),
             shown.contains(missingTime) && shown.contains("uploaded") && shown.contains("error")),
            qPrintable(shown.join("|")), 30000);
        window->grabWindow().save(screenshotPath("archive_extended"));
        window->close();
        QTRY_VERIFY_WITH_TIMEOUT(!windowWith("archiveExtendedTable"), 30000);
    }

    // The table follows the server's pushes: a camera starts recording an
    // event while the table is open, the server tells its owner a row was
    // inserted, and the new row shows up on screen.
    void extendedTableFollowsTheServersPushes()
    {
        DisplayServer::clickAt(ShellFixture::item(main(), "tabArchive"));
        QTRY_VERIFY_WITH_TIMEOUT(page()->isVisible(), 30000);
        DisplayServer::clickAt(ShellFixture::item(main(), "archiveExtendedButton"));
        QQuickWindow* window = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((window = windowWith("archiveExtendedTable")) != nullptr, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::isShown(window), 30000);
        QQuickItem* table = ShellFixture::item(window, "archiveExtendedTable");
        QQuickItem* view = ShellFixture::item(window, "archiveExtendedTableView");
        QVERIFY(table && view);
        QTRY_VERIFY_WITH_TIMEOUT(table->property("amountOfAnswers").toInt() > 0, 10000);
        QObject* controller = table->property("archiveController").value<QObject*>();
        QObject* proxy = controller->property("proxyModel").value<QObject*>();
        auto rowCount = [&] { return QuickItems::shownRowCount(controller); };
        auto cell = [&](int row, const char* role) { return QuickItems::proxyValue(proxy, row, role); };
        QTRY_COMPARE_WITH_TIMEOUT(rowCount(), 3, 30000);
        QSignalSpy pushes(controller, SIGNAL(srInserted(QJsonObject)));
        QVERIFY(pushes.isValid());
        QVERIFY(DisplayServer::waitFreshFrames(window));
        const QImage before = DisplayServer::onScreen(view);

        // A camera on an RTSP test server, a moving ball: motion, so an event recording.
        RtspTestServer::Options options;
        options.width = 320;
        options.height = 240;
        options.fps = 10;
        options.audio = false;
        QVERIFY2(m_gateCamera.start(options), qPrintable(m_gateCamera.errorText()));
        const qint64 gate = ServerDevices::addCamera(m_wire, m_rtspType, "gate", m_gateCamera.url(), 2, true,
                                                     {{"isDetectMotion", true}});
        QVERIFY(gate > 0);
        m_gate = gate;
        QTRY_VERIFY_WITH_TIMEOUT(rowCount() >= 4, 60000);
        QVERIFY(pushes.count() >= 1);
        int row = -1;
        for (int i = 0; i < rowCount(); ++i)
            if (cell(i, "rstIDDevice").toLongLong() == gate)
                row = i;
        QVERIFY(row >= 0);
        QCOMPARE(cell(row, "deviceName").toString(), QString("gate"));
        QCOMPARE(cell(row, "type").toInt(), 2);

        // On screen: rows of text where there were three, the new one in its place.
        QVector<int> rowY;
        auto findRows = [&]
        {
            rowY = QVector<int>(rowCount(), -1);
            for (int at = 0; at < int(view->height()); at += 2)
            {
                QVariant found;
                QMetaObject::invokeMethod(view, "rowAt", Q_RETURN_ARG(QVariant, found), Q_ARG(QVariant, 30),
                                          Q_ARG(QVariant, at));
                const int r = found.toInt();
                if (r >= 0 && r < rowY.size() && rowY[r] < 0)
                    rowY[r] = at + 4;
            }
            return !rowY.contains(-1);
        };
        // The view lays the new row out after the model has it.
        QTRY_VERIFY_WITH_TIMEOUT(findRows(), 30000);
        // A row slot with text holds many colours; an empty one is plain.
        auto slotHasText = [](const QImage& shot, int y)
        {
            QSet<QRgb> colours;
            for (int x = 0; x < shot.width(); ++x)
                for (int dy = 0; dy < 30 && y + dy < shot.height(); ++dy)
                    colours.insert(shot.pixel(x, y + dy));
            return colours.size() > 8;
        };
        auto rowsWithText = [&](const QImage& shot)
        {
            int rows = 0;
            for (int y : rowY)
                rows += slotHasText(shot, y) ? 1 : 0;
            return rows;
        };
        QCOMPARE(rowsWithText(before), 3);
        // The screen shows the new row's text: four rows, or more when the
        // camera has begun another event.
        QImage after;
        QVERIFY(DisplayServer::waitFreshFrames(window));
        QTRY_COMPARE_WITH_TIMEOUT((after = DisplayServer::onScreen(view), rowsWithText(after)), rowY.size(),
                                  30000);
        const QRect slot(0, rowY[row], after.width(), 30);
        QVERIFY(before.copy(slot) != after.copy(slot));
        window->grabWindow().save(screenshotPath("archive_extended_pushed"));
        window->close();
        QTRY_VERIFY_WITH_TIMEOUT(!windowWith("archiveExtendedTable"), 30000);
    }

    // The event the server recorded itself from the test camera: once the
    // camera is switched off the recording ends, the minute's refresh brings
    // its bar onto the camera's line, and a press inside it plays the file
    // the server wrote (the picture moves).
    void serverRecordedEventPlaysOnTimeline()
    {
        QVERIFY(m_gate > 0);
        // A few seconds of the running event first.
        QSqlQuery running =
            exec("SELECT MIN(dtStart) FROM archive WHERE rstIDDevice = :d AND type = 2", {{":d", m_gate}});
        QVERIFY(running.next());
        const qint64 began = running.value(0).toLongLong();
        running.finish();
        QVERIFY(began > 0);
        QTest::qWait(int(qMax<qint64>(0, began + 4000 - QDateTime::currentMSecsSinceEpoch())));
        const DTO off =
            m_wire.ask("device_trUpdate", DTO{{"values", QJsonObject{{"id", m_gate}, {"enabled", false}}}});
        QVERIFY2(off.value("RES").toBool(), qPrintable(QJsonDocument(off).toJson()));
        QVariantMap row;
        QTRY_VERIFY_WITH_TIMEOUT(!(row = finishedEventOf(m_gate)).isEmpty(), 30000);
        const QString file = row.value("file").toString();
        const double start = row.value("dtStart").toDouble();
        const double end = row.value("dtEnd").toDouble();
        QVERIFY2(end - start >= 3000, qPrintable(QString::number(end - start)));
        // The server's file holds video.
        QProcess probe;
        probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                                "stream=codec_type,nb_read_packets", "-of", "csv=p=0", file});
        QVERIFY(probe.waitForFinished(30000));
        const QStringList probed = QString(probe.readAllStandardOutput()).trimmed().split(',');
        QVERIFY2(probed.value(0) == "video" && probed.value(1).toInt() > 5, qPrintable(probed.join(',')));

        DisplayServer::clickAt(ShellFixture::item(main(), "tabArchive"));
        QTRY_VERIFY_WITH_TIMEOUT(page()->isVisible(), 30000);
        // Today shown, also when a function before failed on another day.
        if (ShellFixture::item(main(), "archiveCalendarButton")->property("selectedDate").toDate() !=
            QDate::currentDate())
        {
            pickCalendarDay(QDate::currentDate());
            if (QTest::currentTestFailed())
                return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(lineOf("gate") >= 0, 10000); // the device list's push added the line
        const int before = answers();
        QMetaObject::invokeMethod(archiveController(), "onAutoUpdateTimerTimeout");
        QTRY_VERIFY_WITH_TIMEOUT(answers() > before, 10000);
        // The camera's timelapse segment, kept however short, may stand beside the event.
        QTRY_VERIFY_WITH_TIMEOUT(barIds(m_gate).contains(row.value("id").toString()), 30000);

        selectLine(lineOf("gate"));
        pauseIfPlaying();
        showAround(start);
        QQuickItem* area = ShellFixture::item(main(), "archiveVideoArea");
        clickScaleAt((start + end) / 2);
        QTRY_COMPARE_WITH_TIMEOUT(mrl(), QUrl::fromLocalFile(file).toString(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(player()->property("frameCount").toInt() > 0, 60000);
        DisplayServer::clickAt(ShellFixture::item(main(), "archivePlayButton"));
        QTRY_COMPARE_WITH_TIMEOUT(player()->property("state").toInt(), 3, 30000);
        const QImage first = DisplayServer::onScreen(area);
        QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::onScreen(area) != first, 30000); // the ball moves
        DisplayServer::onScreen(main()->contentItem()).save(screenshotPath("archive_server_recording"));
        pauseIfPlaying();

        const DTO removed = m_wire.ask("device_trRemove", DTO{{"values", QJsonObject{{"id", m_gate}}}});
        QVERIFY2(removed.value("RES").toBool(), qPrintable(QJsonDocument(removed).toJson()));
        m_gateCamera.stop();
    }

    // At the smallest size each window allows, as the X server shows it,
    // everything in it can be used: in the main window every page has room
    // above the status line (the archive shows two camera lines whole, clear
    // of it); in the event window the picture, the button, the two times
    // and the slider lie side by side, none over another, and the button
    // still pauses. A camera name the archive's list cuts shows whole in a
    // tool tip while the pointer rests on it.
    void smallestWindowsLeaveEverythingUsable()
    {
        const auto sceneRect = [](QQuickItem* item)
        { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
        // What of the item its clipping holders let show.
        const auto shownRect = [&](QQuickItem* item)
        {
            QRectF area = sceneRect(item);
            for (QQuickItem* at = item->parentItem(); at; at = at->parentItem())
                if (at->clip())
                    area &= sceneRect(at);
            return area;
        };
        const auto text = [](const QRectF& r)
        { return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); };
        const auto resizeOnScreen = [](QQuickWindow* window, const QSize& size)
        {
            window->resize(size);
            return QTest::qWaitFor(
                [&] { return DisplayServer::geometry(QString::number(window->winId())).size() == size; },
                10000);
        };

        const QSize normal = main()->size();
        const QSize least = main()->minimumSize();
        QVERIFY(resizeOnScreen(main(), least));
        QVERIFY(DisplayServer::waitShown(main()));
        // (the layouts placed what the new size moved)
        QTRY_COMPARE_WITH_TIMEOUT(main()->contentItem()->size().toSize(), least, 10000);
        QVERIFY(ShellFixture::queuedWorkDone());
        QVERIFY(DisplayServer::waitFreshFrames(main()));
        QQuickItem* footer = ShellFixture::item(main(), "vexoFooter");
        const QRectF status = sceneRect(footer);
        QVERIFY2(status.bottom() <= least.height() + 0.5 && status.height() > 0, qPrintable(text(status)));
        for (const auto& tab : QList<QPair<const char*, const char*>>{{"tabDesktop", "pageDesktop"},
                                                                      {"tabDevices", "pageDevices"},
                                                                      {"tabSettings", "pageSettings"},
                                                                      {"tabArchive", "pageArchive"}})
        {
            DisplayServer::clickAt(ShellFixture::item(main(), tab.first));
            QQuickItem* shown = ShellFixture::item(main(), tab.second);
            QTRY_VERIFY_WITH_TIMEOUT(shown && shown->isVisible(), 30000);
            QVERIFY(ShellFixture::queuedWorkDone());
            QVERIFY(DisplayServer::waitFreshFrames(main()));
            const QRectF area = shownRect(shown);
            QVERIFY2(
                area.height() >= 300 && area.bottom() <= status.top() + 0.5,
                qPrintable(
                    QString("%1 at %2, the status line at %3").arg(tab.second, text(area), text(status))));
        }
        QVERIFY(DisplayServer::waitFreshFrames(main()));
        DisplayServer::grabScreen(main()).save(screenshotPath("archive-smallest-main-window"));
        for (int line : {0, 1})
        {
            QQuickItem* row =
                ShellFixture::item(main(), QString("archiveDeviceRow%1").arg(line).toLatin1().constData());
            QVERIFY(row);
            const QRectF whole = sceneRect(row);
            QVERIFY2(shownRect(row) == whole && whole.bottom() <= status.top() + 0.5,
                     qPrintable(QString("camera line %1 at %2 shows %3; the status line at %4")
                                    .arg(line)
                                    .arg(text(whole), text(shownRect(row)), text(status))));
        }

        // The long name, cut, and its tool tip on the screen.
        const int longLine = lineOf(m_longName);
        QVERIFY(longLine >= 0);
        QQuickItem* row =
            ShellFixture::item(main(), QString("archiveDeviceRow%1").arg(longLine).toLatin1().constData());
        QQuickItem* name = row ? ShellFixture::visualItem(row, "archiveDeviceName") : nullptr;
        QVERIFY(name);
        QObject* tip = row->findChild<QObject*>("cellToolTip");
        QVERIFY(tip);
        QVERIFY(resizeOnScreen(main(), normal));
        QTRY_VERIFY_WITH_TIMEOUT(shownRect(row) == sceneRect(row), 10000);
        QVERIFY(name->property("truncated").toBool());
        const QPoint over = DisplayServer::screenPoint(name);
        DisplayServer::moveTo(over + QPoint(1, 1));
        DisplayServer::moveTo(over);
        QTRY_VERIFY_WITH_TIMEOUT(tip->property("opened").toBool(), 10000);
        QCOMPARE(tip->property("text").toString(), m_longName);
        QQuickItem* tipText = tip->property("contentItem").value<QQuickItem*>();
        QVERIFY(tipText && !tipText->property("truncated").toBool());
        QVERIFY(DisplayServer::waitAtRest(tipText) && DisplayServer::showsAsDrawn(tipText));
        DisplayServer::moveTo(QPoint(1, 1));
        QTRY_VERIFY_WITH_TIMEOUT(!tip->property("opened").toBool(), 10000);

        // The event window, opened from the events table, at its smallest.
        QVERIFY(openEventFromTable(m_rows["E1"]));
        QTRY_VERIFY_WITH_TIMEOUT(eventWindow() && DisplayServer::isShown(eventWindow()), 30000);
        QQuickWindow* window = eventWindow();
        QVERIFY(resizeOnScreen(window, window->minimumSize()));
        QVERIFY(DisplayServer::waitShown(window));
        QVERIFY(DisplayServer::waitFreshFrames(window));
        const QRectF inside(QPointF(0, 0), QSizeF(window->size()));
        QStringList names{"archiveVideoArea", "eventElapsedText", "eventSlider", "eventDurationText"};
        names << (ShellFixture::item(window, "eventPauseButton")->isVisible() ? "eventPauseButton"
                                                                              : "eventPlayButton");
        QList<QRectF> places;
        for (const QString& n : names)
        {
            QQuickItem* item = ShellFixture::item(window, n.toLatin1().constData());
            QVERIFY2(item && item->isVisible(), qPrintable(n));
            const QRectF place = sceneRect(item);
            QVERIFY2(inside.contains(place) && place.width() >= 40 && place.height() >= 10,
                     qPrintable(QString("%1 at %2 in a window of %3x%4")
                                    .arg(n, text(place))
                                    .arg(window->width())
                                    .arg(window->height())));
            for (int i = 0; i < places.size(); ++i)
                QVERIFY2(!places.at(i).intersects(place),
                         qPrintable(QString("%1 at %2 lies over %3 at %4")
                                        .arg(n, text(place), names.at(i), text(places.at(i)))));
            places << place;
        }
        QVERIFY(sceneRect(ShellFixture::item(window, "archiveVideoArea")).height() >= 120);
        QVERIFY(sceneRect(ShellFixture::item(window, "eventSlider")).width() >= 120);
        DisplayServer::grabScreen(window).save(screenshotPath("archive-smallest-event-window"));
        QObject* states = eventPlayer()->property("playerStates").value<QObject*>();
        if (states->property("state").toString() == "play")
        {
            DisplayServer::clickAt(ShellFixture::item(window, "eventPauseButton"));
            QTRY_COMPARE_WITH_TIMEOUT(states->property("state").toString(), QString("paused"), 30000);
        }
        closeEventPlayer();
    }

    // Without the server a local recording still plays and pauses on Space.
    // The event's recording is five minutes long: it still plays when the
    // key lands, however busy the machine.
    void eventPlayerWithoutConnection()
    {
        QCOMPARE(m_server.stop(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!globals()->property("networkConnectionState").toBool(), 20000);
        QVERIFY(ShellFixture::queuedWorkDone());
        const int windowsBefore = visibleWindows();
        QVariantMap entry = serverRow("E1");
        entry["filePath"] = m_clips["longEvent"];
        entry["dtEnd"] = entry["dtStart"].toLongLong() + 300000;
        entry["duration"] = 300000;
        QVERIFY(openEventPlayer(entry));
        QTRY_VERIFY_WITH_TIMEOUT(eventWindow() && DisplayServer::isShown(eventWindow()), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(eventVideoPlayer()->property("state").toInt(), 3, 30000);
        DisplayServer::clickAt(ShellFixture::item(eventWindow(), "eventElapsedText"));
        DisplayServer::xdotool({"key", "space"});
        QTRY_COMPARE_WITH_TIMEOUT(eventVideoPlayer()->property("state").toInt(), 4, 30000);
        QCOMPARE(eventPlayer()->property("playerStates").value<QObject*>()->property("state").toString(),
                 QString("paused"));
        QVERIFY(ShellFixture::queuedWorkDone());
        QCOMPARE(visibleWindows(), windowsBefore + 1); // no connection-lost dialog
        closeEventPlayer();
    }
};

QTEST_MAIN(TestArchiveView)
#include "tst_archiveView.moc"
