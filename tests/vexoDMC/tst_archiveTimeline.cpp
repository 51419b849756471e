// The archive's timeline with more cameras than fit, against the real media
// server (SQLite) with one generated recording, driven by real pointer
// events through the X server: a vertical scroll bar beside the lines brings
// the last camera into view; the scale's ticks keep clear of its hour labels
// at every zoom; a press on the scale while paused shows the picture of
// that moment and stays paused, while playing it plays on from there; the
// extended table shows its column titles whole, in English and in Russian.
#include "ArchiveClips.h"
#include "DisplayServer.h"
#include "FixedTimeOfDay.h"
#include "FreePort.h"
#include "QuickItems.h"
#include "Screenshots.h"
#include "ServerDevices.h"
#include "ServerRun.h"
#include "ShellFixture.h"
#include "WireTestClient.h"

#include "vexoDMC/qmlvlc/VlcPlayer.h"

#include <QQmlContext>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QtTest>
#include <algorithm>
#include <functional>

using ArchiveClips::secondsOfDay;
using VexoCore::DTO;

// The recordings lie at 10:00 of today: the suite runs at a set time of day
// (after them, and far from midnight), whatever the hour it starts.
CORVANE_FIXED_TIME_OF_DAY("14:00:00")

class TestArchiveTimeline : public QObject
{
    Q_OBJECT

    static constexpr int Cameras = 16;
    ServerRun m_server;
    ShellFixture m_client;
    WireTestClient m_wire;
    quint16 m_port = 0;
    qint64 m_recorded = 0; // the camera with the recording
    double m_base = 0;     // the recording's start: today 10:00 local, ms since the epoch
    QString m_clip;
    QString m_db = QUuid::createUuid().toString();

    QQuickWindow* main() { return m_client.main; }
    QQuickItem* item(const char* name) { return ShellFixture::item(main(), name); }
    QQuickItem* page() { return item("pageArchive"); }
    QQuickItem* timeLine() { return item("timeLineBox"); }
    QObject* player()
    {
        return page()->property("video").value<QObject*>()->property("player").value<QObject*>();
    }
    QStringList lineNames()
    {
        QStringList names;
        for (const QVariant& line : timeLine()->property("lines").toList())
            names << line.toMap().value("deviceName").toString();
        return names;
    }
    // The visible rectangle of the lines (below the scale, above the
    // horizontal scroll bar), in the timeline's coordinates.
    QRectF linesViewport()
    {
        QQuickItem* bar = item("timeLineScrollBar");
        const qreal top = timeLine()->property("scaleHeight").toReal();
        return QRectF(0, top, timeLine()->width(), bar->y() - top);
    }
    bool rowShown(int index)
    {
        QQuickItem* row = item(QString("archiveDeviceRow%1").arg(index).toLatin1().constData());
        if (!row)
            return false;
        const QRectF place = row->mapRectToItem(timeLine(), QRectF(0, 0, row->width(), row->height()));
        return linesViewport().contains(place);
    }
    void clickScaleAt(double epochMs)
    {
        QQuickItem* scale = item("timeLineScale");
        QVERIFY(scale);
        const double pps = timeLine()->property("pixelPerSecond").toDouble();
        const double x = (secondsOfDay(epochMs) - timeLine()->property("xOffsetSeconds").toDouble()) * pps;
        QVERIFY(x > 0 && x < scale->width());
        DisplayServer::clickAtPoint(DisplayServer::screenPoint(scale, QPointF(x + 0.5, scale->height() / 2)));
    }
    void showAround(double epochMs)
    {
        timeLine()->setProperty("xScaleFactor", 100);
        timeLine()->setProperty("xOffsetSeconds", secondsOfDay(epochMs) - 20);
    }
    // The X server shows the item as Qt draws it now. A frame is put on the
    // screen first: a grab of the scene alone would leave the window nothing
    // new to draw.
    static bool shownAsDrawn(QQuickItem* item)
    {
        QQuickWindow* window = item->window();
        return QTest::qWaitFor(
            [&]
            {
                QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
                window->update();
                if (!swapped.wait(10000))
                    return false;
                const QRect place =
                    item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toRect();
                return DisplayServer::sameShare(DisplayServer::onScreen(item),
                                                window->grabWindow().copy(place)) > 0.98;
            },
            20000);
    }
    // The shown window, other than the main one, that holds the named item.
    QQuickWindow* windowWith(const char* itemName)
    {
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (auto* quick = qobject_cast<QQuickWindow*>(w))
                if (quick != main() && quick->isVisible() &&
                    ShellFixture::visualItem(quick->contentItem(), itemName))
                    return quick;
        return nullptr;
    }
    // Column titles of the table that do not show whole: elided, wider
    // than their cell, or in more lines than the header holds.
    static QStringList cutTitles(QQuickItem* root)
    {
        QStringList cut;
        std::function<void(QQuickItem*, bool)> walk = [&](QQuickItem* item, bool inHeader)
        {
            if (!item->isVisible())
                return;
            inHeader = inHeader || QByteArray(item->metaObject()->className()).startsWith("HeaderTableStyle");
            if (inHeader && item->inherits("QQuickText") && !item->property("text").toString().isEmpty())
            {
                const qreal contentHeight = item->property("contentHeight").toReal();
                if (item->property("truncated").toBool() ||
                    item->property("contentWidth").toReal() > item->width() + 1 ||
                    contentHeight > item->height() + 1)
                    cut << QString("%1 (%2 px wide, %3 lines)")
                               .arg(item->property("text").toString())
                               .arg(item->width())
                               .arg(item->property("lineCount").toInt());
            }
            for (QQuickItem* child : item->childItems())
                walk(child, inHeader);
        };
        walk(root, false);
        return cut;
    }
    void setLanguage(const QString& lang)
    {
        QObject* translator = m_client.engine->rootContext()->contextProperty("TR").value<QObject*>();
        QVERIFY(translator && QMetaObject::invokeMethod(translator, "setLocale", Q_ARG(QString, lang)));
    }

private slots:
    void initTestCase()
    {
        if (!DisplayServer::available())
            QSKIP("needs the X test display");
        QVERIFY(m_server.valid());
        QVERIFY((m_port = ServerDevices::startSignedIn(m_server, m_wire)) != 0);
        const int rtspType = ServerDevices::rtspType(m_wire);
        QVERIFY(rtspType > 0);
        for (int i = 0; i < Cameras; ++i)
        {
            const qint64 id =
                ServerDevices::addCamera(m_wire, rtspType, QString("cam %1").arg(i, 2, 10, QChar('0')),
                                         QString("rtsp://127.0.0.1:%1/none").arg(freeTcpPort()), i, false);
            QVERIFY(id > 0);
            if (i == 0)
                m_recorded = id;
        }

        // One ten-second timelapse of the first camera, today at 10:00.
        m_clip = m_server.path("VideoArchive/test/clip.mp4");
        QVERIFY(ArchiveClips::makeClip(m_clip, "testsrc2", 10));
        m_base = double(QDateTime(QDate::currentDate(), QTime(10, 0)).toMSecsSinceEpoch());
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", m_db);
            db.setDatabaseName(m_server.path("var/lib/vexoDMS/main.db"));
            QVERIFY(db.open());
            QSqlQuery q(db);
            q.prepare(
                "INSERT INTO archive (rstIDDevice, rstIdOwner, deviceName, type, archiveUuid, dtStart, "
                "dtEnd, "
                "duration, xOffset, filePath, final, dtInsert, dtUpdate, detected, youtubeUploadedStatus, "
                "tgUploadedStatus) SELECT id, rstIdOwner, deviceName, 1, :u, :s, :e, 10000, :x, :f, 1, :now, "
                ":now, 'person', 'created', 'created' FROM device WHERE id = :d");
            q.bindValue(":u", QUuid::createUuid().toString());
            q.bindValue(":s", qint64(m_base));
            q.bindValue(":e", qint64(m_base + 10000));
            q.bindValue(":x", qint64(secondsOfDay(m_base) * 1000));
            q.bindValue(":f", m_clip);
            q.bindValue(":now", QDateTime::currentMSecsSinceEpoch());
            q.bindValue(":d", m_recorded);
            QVERIFY2(q.exec() && q.numRowsAffected() == 1, qPrintable(q.lastError().text()));
        }

        QVERIFY(m_client.start(m_server.root(), {{"server/port", m_port}}));
        QVERIFY(m_client.signInThroughLogin());
        main()->setHeight(1000); // room for several lines under the video
        QVERIFY(DisplayServer::click(item("tabArchive")));
        QTRY_VERIFY_WITH_TIMEOUT(page() && page()->isVisible(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(page()->property("amountOfArchiveAnswers").toInt() > 0, 20000);
    }

    void cleanupTestCase()
    {
        m_client.stop();
        QSqlDatabase::database(m_db, false).close();
        QSqlDatabase::removeDatabase(m_db);
    }

    // More lines than the box holds: a scroll bar stands beside them (not
    // over the recordings' bars), and dragging it down brings the last
    // camera into view.
    void moreCamerasThanFitScrollIntoView()
    {
        QTRY_VERIFY_WITH_TIMEOUT(lineNames().size() >= Cameras, 20000);
        const int last = lineNames().size() - 1;
        QVERIFY2(!rowShown(last), "the box holds every line: the test needs more cameras");
        QQuickItem* bar = item("timeLineLinesScrollBar");
        QVERIFY(bar && bar->isVisible() && bar->width() > 0);
        QQuickItem* lineArea = item("archiveLine0")->parentItem()->parentItem();
        const QRectF barPlace = bar->mapRectToItem(timeLine(), QRectF(0, 0, bar->width(), bar->height()));
        const QRectF linesPlace =
            lineArea->mapRectToItem(timeLine(), QRectF(0, 0, lineArea->width(), lineArea->height()));
        QVERIFY2(linesPlace.right() <= barPlace.left() + 0.5,
                 qPrintable(QString("lines end at %1, the bar starts at %2")
                                .arg(linesPlace.right())
                                .arg(barPlace.left())));

        QVERIFY(shownAsDrawn(timeLine()));
        // The handle's middle dragged to the bar's bottom by the pointer.
        const qreal size = bar->property("size").toReal();
        const QPoint from =
            DisplayServer::screenPoint(bar, QPointF(bar->width() / 2, bar->height() * size / 2));
        const QPoint to = DisplayServer::screenPoint(bar, QPointF(bar->width() / 2, bar->height() + 40));
        QVERIFY(DisplayServer::drag(from, to, 8));
        QTRY_VERIFY_WITH_TIMEOUT(rowShown(last), 10000);
        QVERIFY(!rowShown(0));
        QVERIFY(shownAsDrawn(timeLine()));
        const QImage shot = DisplayServer::onScreen(timeLine());
        shot.save(screenshotPath("archive-timeline-scrolled"));
        QVERIFY(distinctColours(shot) > 4);
    }

    // A camera renamed (by another connection of the user): its line takes
    // the new name from the server's push, in its sorted place, on the
    // screen too, without a restart.
    void lineNameFollowsTheRename()
    {
        QTRY_VERIFY_WITH_TIMEOUT(lineNames().contains("cam 05"), 20000);
        const QVariantList lines = timeLine()->property("lines").toList();
        const qint64 id = lines.at(lineNames().indexOf("cam 05")).toMap().value("id").toLongLong();
        QVERIFY(id > 0);
        const DTO answer = m_wire.ask("device_trUpdate",
                                      DTO{{"values", QJsonObject{{"id", id}, {"deviceName", "zz garden"}}}});
        QVERIFY2(answer.value("RES").toBool(), answer.data().constData());
        QTRY_VERIFY_WITH_TIMEOUT(lineNames().contains("zz garden"), 20000);
        QVERIFY(!lineNames().contains("cam 05"));
        const int last = lineNames().size() - 1;
        QCOMPARE(lineNames().at(last), QString("zz garden"));
        QCOMPARE(timeLine()->property("lines").toList().at(last).toMap().value("id").toLongLong(), id);
        // The view was left at the last line: it shows the new name there.
        QTRY_VERIFY_WITH_TIMEOUT(rowShown(last), 10000);
        QQuickItem* row = item(QString("archiveDeviceRow%1").arg(last).toLatin1().constData());
        QVERIFY(QuickItems::shows(row, "zz garden"));
        QVERIFY(shownAsDrawn(timeLine()));
        DisplayServer::onScreen(timeLine()).save(screenshotPath("archive-line-renamed"));
        QVERIFY(DisplayServer::click(row));
        QTRY_COMPARE_WITH_TIMEOUT(timeLine()->property("mainCurrentIndex").toInt(), last, 10000);
    }

    // At every zoom and position no tick of the scale runs into an hour
    // label, no two labels overlap, and every label lies whole inside the
    // scale's frame (also with the view starting just after an hour, when
    // that hour's tick lies left of the line's start); what the X server
    // shows of the scale is what Qt drew.
    void scaleTicksKeepClearOfTheHourLabels_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("offset"); // the first visible second of the day
        for (double zoom : {0.2, 0.6, 1.0, 1.6, 3.0, 8.0, 30.0})
            QTest::newRow(qPrintable(QString::number(zoom))) << zoom << 36000.0 - 600;
        QTest::newRow("3, from 0:05:00") << 3.0 << 300.0;
        QTest::newRow("8, from 0:00:20") << 8.0 << 20.0;
        QTest::newRow("1.6, from 0:10:00") << 1.6 << 600.0;
        QTest::newRow("0.6, from 0:30:00") << 0.6 << 1800.0;
        QTest::newRow("30, from 0:59:50") << 30.0 << 3590.0;
        // (a negative offset: an hour's tick that many pixels before the right end)
        QTest::newRow("3, 10:00 at the right end") << 3.0 << -20.0;
        QTest::newRow("8, 10:00 at the right end") << 8.0 << -30.0;
    }
    void scaleTicksKeepClearOfTheHourLabels()
    {
        QFETCH(double, zoom);
        QFETCH(double, offset);
        QQuickItem* scale = item("timeLineScale");
        // 10:00 in view: on a busy machine the scale may not have taken the
        // new zoom and offset at once, so its marks are read until it has.
        QVariantList ticks;
        QVariantList labels;
        QTRY_VERIFY2_WITH_TIMEOUT(
            [&]
            {
                timeLine()->setProperty("xScaleFactor", zoom);
                timeLine()->setProperty("xOffsetSeconds",
                                        offset >= 0
                                            ? offset
                                            : 36000 - (scale->width() + offset) /
                                                          timeLine()->property("pixelPerSecond").toDouble());
                QVariant drawn;
                if (!QMetaObject::invokeMethod(scale, "marks", Q_RETURN_ARG(QVariant, drawn)))
                    return false;
                ticks = drawn.toMap().value("ticks").toList();
                labels = drawn.toMap().value("labels").toList();
                return !ticks.isEmpty() && !labels.isEmpty();
            }(),
            "no tick or no hour label in view", 10000);
        double previousEnd = -1e9;
        for (const QVariant& l : labels)
        {
            const QVariantMap label = l.toMap();
            const double left = label.value("x").toDouble();
            const double right = left + label.value("width").toDouble();
            QVERIFY2(label.value("top").toDouble() >= 0, qPrintable(label.value("text").toString()));
            QVERIFY2(left >= 0 && right <= scale->width(),
                     qPrintable(QString("the label %1 (%2 to %3) is cut at the scale's ends (0 to %4)")
                                    .arg(label.value("text").toString())
                                    .arg(left)
                                    .arg(right)
                                    .arg(scale->width())));
            QVERIFY2(left > previousEnd,
                     qPrintable(label.value("text").toString() + " overlaps the one before"));
            previousEnd = right;
            for (const QVariant& t : ticks)
            {
                const double x = t.toMap().value("x").toDouble();
                if (x < left - 1 || x > right + 1)
                    continue;
                QVERIFY2(t.toMap().value("top").toDouble() > label.value("bottom").toDouble(),
                         qPrintable(QString("the tick at %1 crosses the label %2 (%3 to %4, bottom %5)")
                                        .arg(x)
                                        .arg(label.value("text").toString())
                                        .arg(left)
                                        .arg(right)
                                        .arg(label.value("bottom").toDouble())));
            }
        }
        QVERIFY(shownAsDrawn(scale));
        DisplayServer::onScreen(scale).save(
            screenshotPath(QString("archive-scale-zoom-%1-from-%2")
                               .arg(QString::number(zoom), QString::number(offset))
                               .replace('.', '_')));
    }

    // A press on the scale while paused shows the picture of that moment
    // and stays paused; while playing, playback goes on from the pressed
    // moment.
    void pressOnTheScaleShowsThatMoment()
    {
        // Back to the recorded camera's line with the wheel over the lines.
        const int recorded = lineNames().indexOf("cam 00");
        QVERIFY(recorded >= 0);
        const QPoint lines =
            DisplayServer::screenPoint(timeLine(), QPointF(100, linesViewport().center().y()));
        DisplayServer::moveTo(lines);
        for (int step = 0; step < 3 * Cameras && !rowShown(recorded); ++step)
            DisplayServer::xdotool({"click", "4"});
        QTRY_VERIFY_WITH_TIMEOUT(rowShown(recorded), 10000);
        QVERIFY(
            DisplayServer::click(item(QString("archiveDeviceRow%1").arg(recorded).toLatin1().constData())));
        QTRY_COMPARE(timeLine()->property("mainCurrentIndex").toInt(), recorded);
        QVERIFY(page()->property("playerState").toString() != "play");
        showAround(m_base);
        QQuickItem* area = item("archiveVideoArea");
        const QImage before = DisplayServer::onScreen(area);

        clickScaleAt(m_base + 5000);
        QTRY_COMPARE_WITH_TIMEOUT(player()->property("mrl").toString(),
                                  QUrl::fromLocalFile(m_clip).toString(), 10000);
        // The picture of that moment: paused five seconds into the clip.
        // Right after the press the player may still be paused where the
        // row's choice left it (its new state comes from its own thread
        // later), so the wait is for both at once.
        const auto pausedAtTheMoment = [this]
        {
            return player()->property("state").toInt() == int(QmlVlc::VlcPlayer::Paused) &&
                   qAbs(player()->property("time").toDouble() - 5000) <= 600;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(pausedAtTheMoment(),
                                  qPrintable(QString("state %1 at %2 ms")
                                                 .arg(player()->property("state").toInt())
                                                 .arg(player()->property("time").toDouble())),
                                  20000);
        const double time = player()->property("time").toDouble();
        QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::onScreen(area) != before, 10000);
        DisplayServer::onScreen(main()->contentItem()).save(screenshotPath("archive-scale-pressed-paused"));
        QVERIFY(page()->property("playerState").toString() != "play");
        // Still there after a round trip to the media server.
        QVERIFY(m_client.clientCaughtUp(m_recorded));
        QCOMPARE(player()->property("state").toInt(), int(QmlVlc::VlcPlayer::Paused));
        QCOMPARE(player()->property("time").toDouble(), time);

        // Playing: a press at two seconds plays on from there.
        QVERIFY(DisplayServer::click(item("archivePlayButton")));
        QTRY_COMPARE_WITH_TIMEOUT(page()->property("playerState").toString(), QString("play"), 10000);
        clickScaleAt(m_base + 2000);
        QTRY_VERIFY_WITH_TIMEOUT(player()->property("time").toDouble() < 4000, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(player()->property("state").toInt(), int(QmlVlc::VlcPlayer::Playing),
                                  10000);
        QTRY_VERIFY_WITH_TIMEOUT(player()->property("time").toDouble() > 4500, 20000);
        QVERIFY(DisplayServer::click(item("archivePauseButton")));
        QTRY_VERIFY_WITH_TIMEOUT(page()->property("playerState").toString() != "play", 10000);
    }

    // Play with the cursor resting in a gap it was not pressed in: with no
    // recording after it on the line, the page says so and stays paused;
    // once a recording after the cursor is listed (the page's periodic
    // refresh), Play plays that one from its start.
    void playInAGapPlaysTheNextRecording()
    {
        const int recorded = lineNames().indexOf("cam 00");
        const int other = lineNames().indexOf("cam 01");
        QVERIFY(recorded >= 0 && other >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(page()->property("playerState").toString() != "play", 10000);
        // The cursor rests late in the day, after the 10:00 recording.
        const double dayStart = double(QDateTime(QDate::currentDate(), QTime(0, 0)).toMSecsSinceEpoch());
        timeLine()->setProperty("currentPosition", 23 * 3600);
        for (int line : {other, recorded})
        {
            QQuickItem* row = item(QString("archiveDeviceRow%1").arg(line).toLatin1().constData());
            QTRY_VERIFY_WITH_TIMEOUT(rowShown(line), 10000);
            QVERIFY(DisplayServer::click(row));
            QTRY_COMPARE_WITH_TIMEOUT(timeLine()->property("mainCurrentIndex").toInt(), line, 10000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(player()->property("mrl").toString(), QString(), 10000);
        QCOMPARE(timeLine()->property("currentPosition").toDouble(), 23.0 * 3600);

        QQuickItem* message = item("archiveIssueText");
        QVERIFY(DisplayServer::click(item("archivePlayButton")));
        QTRY_VERIFY_WITH_TIMEOUT(message->isVisible(), 10000);
        QVERIFY2(message->property("text").toString().contains("No recording follows the cursor"),
                 qPrintable(message->property("text").toString()));
        QVERIFY(page()->property("playerState").toString() != "play");
        QVERIFY(item("archivePlayButton")->isVisible());
        QCOMPARE(player()->property("mrl").toString(), QString());
        DisplayServer::onScreen(main()->contentItem()).save(screenshotPath("archive-play-nothing-follows"));

        // A recording at 23:30 of the same camera, listed by the refresh.
        const double late = dayStart + 23.5 * 3600 * 1000;
        QString lateClip = m_server.path("VideoArchive/test/late.mp4");
        QVERIFY(ArchiveClips::makeClip(lateClip, "smptebars", 10));
        {
            QSqlDatabase db = QSqlDatabase::database(m_db);
            QSqlQuery q(db);
            q.prepare(
                "INSERT INTO archive (rstIDDevice, rstIdOwner, deviceName, type, archiveUuid, dtStart, "
                "dtEnd, duration, xOffset, filePath, final, dtInsert, dtUpdate, detected, "
                "youtubeUploadedStatus, tgUploadedStatus) SELECT id, rstIdOwner, deviceName, 1, :u, :s, "
                ":e, 10000, :x, :f, 1, :now, :now, '', 'created', 'created' FROM device WHERE id = :d");
            q.bindValue(":u", QUuid::createUuid().toString());
            q.bindValue(":s", qint64(late));
            q.bindValue(":e", qint64(late + 10000));
            q.bindValue(":x", qint64(secondsOfDay(late) * 1000));
            q.bindValue(":f", lateClip);
            q.bindValue(":now", QDateTime::currentMSecsSinceEpoch() + 1);
            q.bindValue(":d", m_recorded);
            QVERIFY2(q.exec() && q.numRowsAffected() == 1, qPrintable(q.lastError().text()));
        }
        QObject* archive = page()->property("archiveController").value<QObject*>();
        const int answers = page()->property("amountOfArchiveAnswers").toInt();
        QVERIFY(QMetaObject::invokeMethod(archive, "onAutoUpdateTimerTimeout"));
        QTRY_VERIFY_WITH_TIMEOUT(page()->property("amountOfArchiveAnswers").toInt() > answers, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(QuickItems::rowCount(archive) >= 2, 10000);
        QCOMPARE(player()->property("mrl").toString(), QString());

        QVERIFY(DisplayServer::click(item("archivePlayButton")));
        QTRY_COMPARE_WITH_TIMEOUT(player()->property("mrl").toString(),
                                  QUrl::fromLocalFile(lateClip).toString(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(page()->property("playerState").toString(), QString("play"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(player()->property("state").toInt(), int(QmlVlc::VlcPlayer::Playing),
                                  20000);
        QTRY_VERIFY_WITH_TIMEOUT(player()->property("time").toDouble() > 1000, 60000);
        QVERIFY(!message->isVisible());
        QVERIFY(timeLine()->property("currentPosition").toDouble() >= 23.5 * 3600);
        DisplayServer::onScreen(main()->contentItem()).save(screenshotPath("archive-play-next-recording"));
        QVERIFY(DisplayServer::click(item("archivePauseButton")));
        QTRY_VERIFY_WITH_TIMEOUT(page()->property("playerState").toString() != "play", 10000);
    }

    // The extended table's column titles show whole in both languages.
    void extendedTableTitlesShowWhole_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("en") << "en";
        QTest::newRow("ru") << "ru";
    }
    void extendedTableTitlesShowWhole()
    {
        QFETCH(QString, lang);
        setLanguage(lang);
        QVERIFY(DisplayServer::click(item("archiveExtendedButton")));
        QQuickWindow* window = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((window = windowWith("archiveExtendedTable")) != nullptr, 10000);
        QVERIFY(DisplayServer::waitShown(window, 10000));
        QQuickItem* view = ShellFixture::item(window, "archiveExtendedTableView");
        QVERIFY(view);
        DisplayServer::grabScreen(window).save(screenshotPath("archive-extended-titles-" + lang));
        const QStringList cut = cutTitles(view);
        window->close();
        QTRY_VERIFY_WITH_TIMEOUT(!windowWith("archiveExtendedTable"), 10000);
        setLanguage("en");
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join("\n")));
    }

    // Wherever the user puts the cursor, its time label shows whole between
    // the line's ends: pressed at the scale's first and last pixels (as the
    // cursor stands at the day's first visible seconds, or at the hour the
    // page opened when that lies at the right end) the label stands beside
    // the cursor's line, inside the scale, and the X server shows it.
    void cursorTimeStaysWholeAtTheLinesEnds_data()
    {
        QTest::addColumn<double>("share"); // of the scale's width, from its left
        QTest::newRow("left end") << 0.0;
        QTest::newRow("middle") << 0.5;
        QTest::newRow("right end") << 1.0;
    }
    void cursorTimeStaysWholeAtTheLinesEnds()
    {
        QFETCH(double, share);
        QQuickItem* scale = item("timeLineScale");
        QQuickItem* label = item("timeLineCursorTime");
        QVERIFY(scale && label);
        // A camera without recordings chosen (a press before a recording
        // moves the cursor on to its start), paused, the evening in view.
        const int other = lineNames().indexOf("cam 01");
        QVERIFY(other >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(rowShown(other), 10000);
        QVERIFY(DisplayServer::click(item(QString("archiveDeviceRow%1").arg(other).toLatin1().constData())));
        QTRY_COMPARE_WITH_TIMEOUT(timeLine()->property("mainCurrentIndex").toInt(), other, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(page()->property("playerState").toString() != "play", 10000);
        timeLine()->setProperty("xScaleFactor", 3.0);
        const double pps = timeLine()->property("pixelPerSecond").toDouble();
        const double offset = qMax(40000.0, 88200 - scale->width() / pps - 60);
        timeLine()->setProperty("xOffsetSeconds", offset);
        QVERIFY(DisplayServer::waitAtRest(scale));
        const qreal x = qBound(1.0, share * scale->width(), scale->width() - 2);
        DisplayServer::clickAtPoint(DisplayServer::screenPoint(scale, QPointF(x, scale->height() / 2)));
        QTRY_VERIFY_WITH_TIMEOUT(
            qAbs(timeLine()->property("currentPosition").toDouble() - (offset + x / pps)) < 3 / pps, 10000);
        QVERIFY(DisplayServer::waitFreshFrames(main()));
        const QRectF line = scale->mapRectToScene(QRectF(0, 0, scale->width(), scale->height()));
        const QRectF place = label->mapRectToScene(QRectF(0, 0, label->width(), label->height()));
        QVERIFY2(line.contains(place),
                 qPrintable(QString("the cursor's time (%1, %2 wide) out of the scale (%3 to %4)")
                                .arg(place.left())
                                .arg(place.width())
                                .arg(line.left())
                                .arg(line.right())));
        QQuickItem* text = label->childItems().value(0);
        QVERIFY(text && !text->property("text").toString().isEmpty());
        const QRectF ink = text->mapRectToScene(QRectF(0, 0, text->width(), text->height()));
        QVERIFY2(line.contains(ink), qPrintable(text->property("text").toString()));
        QVERIFY(shownAsDrawn(label));
        DisplayServer::onScreen(scale).save(
            screenshotPath(QString("archive-cursor-time-%1").arg(QTest::currentDataTag()).replace(' ', '-')));
    }

    // The view scrolled to just after midnight by the user (the scroll
    // bar's handle dragged to the day's start, then Ctrl+Shift and the wheel
    // over the scale, five minutes on): the hour whose tick now lies left of
    // the line's start shows no label cut at the start; the labels that show
    // lie whole inside the scale, and left of the first one the X server
    // shows no label's ink.
    void hourLabelsStayWholeAfterScrollingPastMidnight()
    {
        QQuickItem* scale = item("timeLineScale");
        QQuickItem* handle = item("timeLineScrollHandleArea");
        QVERIFY(scale && handle);
        // Zoomed in, the cursor far to the right, out of view.
        timeLine()->setProperty("currentPosition", 12 * 3600);
        timeLine()->setProperty("xScaleFactor", 3.0);
        timeLine()->setProperty("xOffsetSeconds", 3 * 3600);
        QVERIFY(shownAsDrawn(scale));
        const QPoint from =
            DisplayServer::screenPoint(handle, QPointF(handle->width() / 2, handle->height() / 2));
        // (to the bar's start: the handle stops there)
        const QPoint to =
            DisplayServer::screenPoint(item("timeLineScrollBar"), QPointF(1, handle->height() / 2));
        QVERIFY(DisplayServer::drag(from, to, 8));
        QTRY_COMPARE_WITH_TIMEOUT(timeLine()->property("xOffsetSeconds").toDouble(), 0.0, 10000);
        DisplayServer::moveTo(
            DisplayServer::screenPoint(scale, QPointF(scale->width() / 2, scale->height() / 2)));
        DisplayServer::xdotool({"keydown", "ctrl+shift"});
        DisplayServer::xdotool({"click", "5"});
        DisplayServer::xdotool({"keyup", "ctrl+shift"});
        QTRY_COMPARE_WITH_TIMEOUT(timeLine()->property("xOffsetSeconds").toDouble(), 300.0, 10000);
        QCOMPARE(timeLine()->property("xScaleFactor").toDouble(), 3.0);

        QVariant drawn;
        QVERIFY(QMetaObject::invokeMethod(scale, "marks", Q_RETURN_ARG(QVariant, drawn)));
        const QVariantList labels = drawn.toMap().value("labels").toList();
        QVERIFY(!labels.isEmpty());
        for (const QVariant& l : labels)
        {
            const QVariantMap label = l.toMap();
            const double left = label.value("x").toDouble();
            QVERIFY2(left >= 0 && left + label.value("width").toDouble() <= scale->width(),
                     qPrintable(QString("%1 at %2").arg(label.value("text").toString()).arg(left)));
        }
        QCOMPARE(labels.first().toMap().value("text").toString(), QString("01:00:00"));
        QVERIFY(shownAsDrawn(scale));
        const QImage shot = DisplayServer::onScreen(scale);
        shot.save(screenshotPath("archive-scale-past-midnight"));
        // The label band (above the shorter ticks), from the start to the
        // first label, but for the hour ticks' columns: no dark ink.
        QList<double> hourTicks;
        for (const QVariant& t : drawn.toMap().value("ticks").toList())
            if (t.toMap().value("top").toDouble() < 3)
                hourTicks << t.toMap().value("x").toDouble();
        const int firstLabel = int(labels.first().toMap().value("x").toDouble()) - 1;
        QStringList ink;
        for (int x = 0; x < qMin(firstLabel, shot.width()); ++x)
        {
            if (std::any_of(hourTicks.begin(), hourTicks.end(), [x](double t) { return qAbs(t - x) < 2; }))
                continue;
            for (int y = 3; y <= 10 && y < shot.height(); ++y)
                if (qGray(shot.pixel(x, y)) < 110)
                    ink << QString("%1,%2").arg(x).arg(y);
        }
        QVERIFY2(ink.isEmpty(), qPrintable("ink before the first label at " + ink.mid(0, 10).join(' ')));
    }
};

QTEST_MAIN(TestArchiveTimeline)
#include "tst_archiveTimeline.moc"
