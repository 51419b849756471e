#include "vexoClientController/controller/ControllerDesktopBase.h"
#include "vexoClientController/model/OriginalModel.h"
#include "vexoClientController/model/ProxyModel.h"

#include "NetworkRig.h"
#include "QmlTestMain.h"
#include "TestRecord.h"

#include <QElapsedTimer>
#include <QJsonArray>

using ClientController::ControllerDesktopBase;

namespace
{
// A concrete controller as the client declares one: its own list and proxy
// models, the "device" name, the router's signal connected. Its view handler
// adds the rows of its own successful list answers, as the QML tables do.
class DeviceItem : public ControllerDesktopBase
{
    Q_OBJECT
public:
    explicit DeviceItem(TestRouter* router, OriginalModel* sharedModel = nullptr)
    {
        m_controllerName = "device";
        m_model = TestRecord::make();
        OriginalModel* model = sharedModel ? sharedModel : &m_ownModel;
        if (!sharedModel)
            m_ownModel.setModel(m_model);
        m_isStaticModel = sharedModel != nullptr;
        setOriginalModel(model);
        setProxyModel(&m_proxy);
        connect(router, &TestRouter::deviceMessage, this, &DeviceItem::onMessageReceived);
        connect(this, &ControllerDesktopBase::saGetList, this,
                [this](const QJsonObject& answer)
                {
                    if (m_isStaticModel || answer.value("_receiver").toString() != objectNumber() ||
                        !answer.value("RES").toBool())
                        return;
                    for (const QJsonValue& entry : answer.value("entries").toArray())
                        originalModel()->addRow(entry.toObject().toVariantMap());
                });
    }

    QList<qint64> shownIds() const
    {
        QList<qint64> ids;
        for (int r = 0; r < m_proxy.rowCount(); ++r)
            ids << m_proxy.proxyData(r, "id").toLongLong();
        return ids;
    }

private:
    OriginalModel m_ownModel;
    ProxyModel m_proxy;
};

// A device item that keeps, on one clock, when each push of one kind reached
// it (and whether it refreshed at once) and when each refresh for it left
// (the moment its list request was made), with the id the push or the
// refresh's signal carried ("entry"'s "id", else "n").
class TimedDeviceItem : public DeviceItem
{
public:
    struct Event
    {
        double ms; // since the item was made
        bool refresh;
        int id;
        bool atOnce; // a push answered by a refresh within its own handling
    };
    QVector<Event> events;

    TimedDeviceItem(TestRouter* router, const QString& push) : DeviceItem(router), m_push(push)
    {
        m_clock.start();
        auto refreshed = [this](const QJsonObject& message) {
            events.append({m_listAskedAt, true, idOf(message), false});
        };
        if (push == QLatin1String("srInserted"))
            connect(this, &ControllerDesktopBase::srInserted, this, refreshed);
        else
            connect(this, &ControllerDesktopBase::srUpdated, this, refreshed);
    }

    bool processMessage(const QString& action, SpDto message) override
    {
        // Pushes the item ignores by its flags are not part of its throttle.
        const bool ignored =
            m_push == QLatin1String("srInserted") ? ignoreSrInserted() || !useTrGetList() : ignoreSrUpdated();
        if (action != m_push || ignored)
            return DeviceItem::processMessage(action, message);
        const int index = events.size();
        events.append({now(), false, idOf(*message), false});
        const bool handled = DeviceItem::processMessage(action, message);
        events[index].atOnce = events.size() > index + 1;
        return handled;
    }
    void trGetList(QJsonObject mapParams = QJsonObject(), bool saveParams = true) override
    {
        m_listAskedAt = now();
        DeviceItem::trGetList(mapParams, saveParams);
    }

    int refreshes() const
    {
        return int(std::count_if(events.begin(), events.end(), [](const Event& e) { return e.refresh; }));
    }
    int lastRefreshId() const
    {
        for (auto e = events.rbegin(); e != events.rend(); ++e)
            if (e->refresh)
                return e->id;
        return -1;
    }

    // The throttle as the item must keep it, judged from its own events: a
    // refresh follows a push that came since the previous refresh and carries
    // the latest push; refreshes (and the first one after construction) are
    // PushThrottleMs apart at least; a push PushThrottleMs after the previous
    // refresh refreshes at once, an earlier one waits PushThrottleMs after the
    // last push of its burst. The slack covers the few statements between the
    // item's own clock readings and these. Empty, or the first fault.
    QString throttleFault() const
    {
        const double throttle = ControllerDesktopBase::PushThrottleMs;
        const double slack = 25;
        double lastRefresh = 0;
        int lastRefreshIndex = -1;
        int lastPushIndex = -1;
        for (int i = 0; i < events.size(); ++i)
        {
            const Event& e = events.at(i);
            const QString at = QString(" (event %1, id %2, at %3 ms)").arg(i).arg(e.id).arg(e.ms);
            if (!e.refresh)
            {
                const double since = e.ms - lastRefresh;
                if (since >= throttle + slack && !e.atOnce)
                    return "a push a throttle period after the last refresh waited" + at;
                if (since < throttle - slack && e.atOnce)
                    return "a push within the throttle period refreshed at once" + at;
                lastPushIndex = i;
                continue;
            }
            if (lastPushIndex < lastRefreshIndex || lastPushIndex < 0)
                return "a refresh without a push since the previous one" + at;
            if (e.id != events.at(lastPushIndex).id)
                return "a refresh that carries an older push" + at;
            if (e.ms - lastRefresh < throttle - slack)
                return "two refreshes closer than the throttle period" + at;
            if (!events.at(lastPushIndex).atOnce && e.ms - events.at(lastPushIndex).ms < throttle - slack)
                return "a deferred refresh before the burst's last push was a period old" + at;
            lastRefresh = e.ms;
            lastRefreshIndex = i;
        }
        if (lastPushIndex > lastRefreshIndex)
            return QString("a push without a refresh (event %1)").arg(lastPushIndex);
        return QString();
    }

private:
    double now() const { return double(m_clock.nsecsElapsed()) / 1e6; }
    static int idOf(const QJsonObject& message)
    {
        return message.contains("entry") ? message.value("entry").toObject().value("id").toInt()
                                         : message.value("n").toInt();
    }

    QString m_push;
    QElapsedTimer m_clock;
    double m_listAskedAt = 0;
};

QJsonObject entry(int id, qint64 dtUpdate, const QString& name)
{
    return {{"id", id}, {"dtUpdate", dtUpdate}, {"name", name}, {"rst_id_user_locked", "0"}};
}

QJsonObject listAnswer(const QString& receiver, const QJsonArray& entries, bool doNotClear = false)
{
    QJsonObject answer{
        {"FN", "device_saGetList"}, {"RES", true}, {"_receiver", receiver}, {"entries", entries}};
    if (doNotClear)
        answer.insert("_doNotClearModel", false); // the key's presence counts, not its value
    return answer;
}

const qint64 kBaseTime = 1765500000000;
} // namespace

class TestControllerItem : public QObject
{
    Q_OBJECT

    std::unique_ptr<NetworkRig> m_rig;

    // Waits for the next request with that "FN" beyond the given count.
    QJsonObject nextRequest(const QString& fn, int known)
    {
        if (!QTest::qWaitFor([&] { return m_rig->server.messagesWithFn(fn).size() > known; }, 10000))
            return QJsonObject();
        return m_rig->server.messagesWithFn(fn).at(known);
    }

    // Fills an item through its own list answer: five rows, newest dtUpdate kBaseTime + 5.
    void loadFive(DeviceItem& item)
    {
        QJsonArray rows;
        for (int id : {3, 1, 5, 2, 4})
            rows.append(entry(id, kBaseTime + id, QString("camera %1").arg(id)));
        m_rig->server.send(listAnswer(item.objectNumber(), rows));
        QTRY_COMPARE(item.shownIds(), (QList<qint64>{5, 4, 3, 2, 1}));
    }

private slots:
    void initTestCase() { qRegisterMetaType<SpDto>("SpDto"); }

    void init()
    {
        m_rig.reset(new NetworkRig);
        QVERIFY(m_rig->start());
        QVERIFY(m_rig->connectNow());
    }

    void cleanup() { m_rig.reset(); }

    void ownListAnswerFillsAndSortsOnlyItsOwnModel()
    {
        DeviceItem item(m_rig->router.data());
        DeviceItem other(m_rig->router.data());
        QVERIFY(item.objectNumber() != other.objectNumber());
        QCOMPARE(item.isStaticModel(), false);
        QSignalSpy loaded(&item, &ControllerDesktopBase::dataAtLeastLoadedChanged);
        QSignalSpy otherAnswers(&other, &ControllerDesktopBase::saGetList);

        // Not allowed yet: nothing leaves.
        item.trGetList({{"where", QJsonArray{QJsonObject{{"condition", "and"}}}}});
        item.setUseTrGetList(true);
        const QJsonObject params{
            {"where",
             QJsonArray{QJsonObject{{"condition", "and"},
                                    {"expressions", QJsonArray{QJsonObject{{"role", "rstIdDeviceType"},
                                                                           {"operation", "="},
                                                                           {"value", 3},
                                                                           {"condition", "and"}}}}}}},
            {"order", QJsonObject{{"name", "ASC"}}}};
        item.trGetList(params);
        const QJsonObject request = nextRequest("device_trGetList", 0);
        QCOMPARE(request.value("_receiver").toString(), item.objectNumber());
        QCOMPARE(request.value("where"), params.value("where"));
        QCOMPARE(request.value("order"), params.value("order"));
        QCOMPARE(m_rig->server.messagesWithFn("device_trGetList").size(), 1);

        other.originalModel()->addRow(entry(77, 1, "kept").toVariantMap());
        // The view sorts by name, descending; rows arrive in random id order.
        item.proxyModel()->sortRows("name", Qt::DescendingOrder);
        QJsonArray rows;
        for (int id : {3, 1, 5, 2, 4})
            rows.append(entry(id, kBaseTime + id, QString("camera %1").arg(id)));
        m_rig->server.send(listAnswer(item.objectNumber(), rows));
        QTRY_COMPARE(item.originalModel()->rowCount(), 5);
        // Re-sorted after the view added the rows, by the view's current sort.
        QCOMPARE(item.shownIds(), (QList<qint64>{5, 4, 3, 2, 1}));
        QCOMPARE(item.proxyModel()->sortedRole(), QString("name"));
        item.proxyModel()->sortRows("id", Qt::AscendingOrder);
        QCOMPARE(item.shownIds(), (QList<qint64>{1, 2, 3, 4, 5}));
        QVERIFY(item.originalModel()->dataAtLeastLoaded());
        QCOMPARE(loaded.count(), 1);

        // The other item saw the answer but kept its model as it was.
        QCOMPARE(otherAnswers.count(), 1);
        QCOMPARE(other.shownIds(), (QList<qint64>{77}));
        QVERIFY(!other.originalModel()->dataAtLeastLoaded());

        // A second own answer replaces the rows; one marked "_doNotClearModel" merges.
        m_rig->server.send(listAnswer(item.objectNumber(), QJsonArray{entry(9, kBaseTime + 9, "nine")}));
        QTRY_COMPARE(item.shownIds(), (QList<qint64>{9}));
        m_rig->server.send(
            listAnswer(item.objectNumber(), QJsonArray{entry(8, kBaseTime + 8, "eight")}, true));
        QTRY_COMPARE(item.shownIds(), (QList<qint64>{8, 9}));

        // With saveParams false the kept request stays.
        item.trGetList({{"limit", 1}}, false);
        QCOMPARE(nextRequest("device_trGetList", 1).value("limit").toInt(), 1);
        QCOMPARE(item.trGetListParams(), params);
        item.removeParamFromTrGetListParams("order");
        QVERIFY(!item.trGetListParams().contains("order"));
        item.clearParam4trGetList();
        QVERIFY(item.trGetListParams().isEmpty());

        // trInfo goes out even while list requests are not allowed.
        item.setUseTrGetList(false);
        item.trInfo({{"id", 5}});
        QCOMPARE(nextRequest("device_trInfo", 0).value("id").toInt(), 5);
    }

    void staticModelNeverClearsAndSortsEveryAnswer()
    {
        OriginalModel shared;
        shared.setModel(TestRecord::make());
        for (int id : {2, 1, 3})
            shared.addRow(QVariantMap{{"id", id}});
        DeviceItem item(m_rig->router.data(), &shared);
        QVERIFY(item.isStaticModel());
        item.proxyModel()->sortRows("id", Qt::AscendingOrder);
        shared.addRow(QVariantMap{{"id", 0}});
        QCOMPARE(item.shownIds(), (QList<qint64>{1, 2, 3, 0})); // not sorted until an answer
        m_rig->server.send(listAnswer("another item", QJsonArray{}));
        QTRY_COMPARE(item.shownIds(), (QList<qint64>{0, 1, 2, 3}));
        QCOMPARE(shared.rowCount(), 4);
        QVERIFY(shared.dataAtLeastLoaded());
    }

    void answersChangeRowsOfEveryItem_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QList<qint64>>("ids");
        QTest::addColumn<QString>("lockedOf4");

        QTest::newRow("saInfo ERRCODE 110 removes")
            << QJsonObject{{"FN", "device_saInfo"}, {"RES", false}, {"ERRCODE", 110}, {"id", 4}} << "saInfo"
            << QList<qint64>{5, 3, 2, 1} << "";
        QTest::newRow("saInfo ERRCODE 5 keeps")
            << QJsonObject{{"FN", "device_saInfo"}, {"RES", false}, {"ERRCODE", 5}, {"id", 4}} << "saInfo"
            << QList<qint64>{5, 4, 3, 2, 1} << "0";
        QTest::newRow("saRemove RES true removes")
            << QJsonObject{{"FN", "device_saRemove"}, {"RES", true}, {"id", 4}} << "saRemove"
            << QList<qint64>{5, 3, 2, 1} << "";
        QTest::newRow("saRemove ERRCODE 110 removes")
            << QJsonObject{{"FN", "device_saRemove"}, {"RES", false}, {"ERRCODE", 110}, {"id", "4"}}
            << "saRemove" << QList<qint64>{5, 3, 2, 1} << "";
        QTest::newRow("saRemove other error keeps")
            << QJsonObject{{"FN", "device_saRemove"}, {"RES", false}, {"ERRCODE", 7}, {"id", 4}} << "saRemove"
            << QList<qint64>{5, 4, 3, 2, 1} << "0";
        QTest::newRow("saLock stores the locking user")
            << QJsonObject{{"FN", "device_saLock"}, {"RES", true}, {"id", "4"}, {"rst_id_user_locked", "12"}}
            << "saLock" << QList<qint64>{5, 4, 3, 2, 1} << "12";
        QTest::newRow("saLock with a numeric id changes nothing")
            << QJsonObject{{"FN", "device_saLock"}, {"RES", true}, {"id", 4}, {"rst_id_user_locked", "12"}}
            << "saLock" << QList<qint64>{5, 4, 3, 2, 1} << "0";
        QTest::newRow("saUnlock sets 1") << QJsonObject{{"FN", "device_saUnlock"}, {"RES", true}, {"id", "4"}}
                                         << "saUnlock" << QList<qint64>{5, 4, 3, 2, 1} << "1";
        QTest::newRow("srRemoved is left to the view")
            << QJsonObject{{"FN", "device_srRemoved"}, {"entry", QJsonObject{{"id", 4}}}} << "srRemoved"
            << QList<qint64>{5, 4, 3, 2, 1} << "0";
        QTest::newRow("srSetFieldValue") << QJsonObject{{"FN", "device_srSetFieldValue"}, {"field", "name"}}
                                         << "srSetFieldValue" << QList<qint64>{5, 4, 3, 2, 1} << "0";
    }

    void answersChangeRowsOfEveryItem()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, signal);
        QFETCH(QList<qint64>, ids);
        QFETCH(QString, lockedOf4);
        DeviceItem item(m_rig->router.data());
        DeviceItem other(m_rig->router.data());
        loadFive(item);
        for (const QVariant& row : item.originalModel()->rows())
            other.originalModel()->addRow(row.toMap());

        const QByteArray signature = QByteArray::number(QSIGNAL_CODE) + signal.toLatin1() + "(QJsonObject)";
        QSignalSpy emitted(&item, signature.constData());
        QSignalSpy emittedByOther(&other, signature.constData());
        answer.insert("_receiver", other.objectNumber()); // whoever asked, every item reacts
        m_rig->server.send(answer);
        QVERIFY(emitted.wait(5000));
        QTRY_COMPARE(emittedByOther.count(), 1);
        QCOMPARE(emitted.at(0).at(0).toJsonObject(), answer);
        for (DeviceItem* each : {&item, &other})
        {
            QList<qint64> shown;
            for (const QVariant& row : each->originalModel()->rows())
                shown << row.toMap().value("id").toLongLong();
            QCOMPARE(shown, ids);
            const int row = each->originalModel()->findId("4");
            QCOMPARE(row < 0 ? QString()
                             : each->originalModel()->originalData(row, "rst_id_user_locked").toString(),
                     lockedOf4);
        }
    }

    void editRequestsAndDefaults()
    {
        DeviceItem item(m_rig->router.data());
        item.trCreate({{"values", QJsonObject{{"name", "new"}}}});
        item.trUpdate({{"id", 1}});
        item.trRemove({{"id", 2}});
        item.trDuplicate({{"id", 3}});
        QCOMPARE(nextRequest("device_trCreate", 0).value("values").toObject().value("name").toString(),
                 QString("new"));
        QCOMPARE(nextRequest("device_trUpdate", 0).value("id").toInt(), 1);
        QCOMPARE(nextRequest("device_trRemove", 0).value("id").toInt(), 2);
        QCOMPARE(nextRequest("device_trDuplicate", 0).value("_receiver").toString(), item.objectNumber());
        QCOMPARE(item.defaultFieldValue("rstIdDeviceType").toInt(), 1);
        QVERIFY(!item.defaultFieldValue("nosuchfield").isValid());
        auto* base = qobject_cast<ClientController::ControllerBase*>(static_cast<QObject*>(&item));
        QVERIFY(base);
        QCOMPARE(base->objectNumber(), item.objectNumber());
        QCOMPARE(item.property("controllerName").toString(), QString("device"));
    }

    void tenInsertPushesGiveOneRefresh()
    {
        TimedDeviceItem item(m_rig->router.data(), "srInserted");
        item.setUseTrGetList(true);
        item.setIgnoreSrInserted(false);
        const QJsonArray keptWhere{QJsonObject{{"condition", "and"}, {"expressions", QJsonArray{}}}};
        item.trGetList({{"where", keptWhere}});
        QVERIFY(!nextRequest("device_trGetList", 0).isEmpty());
        loadFive(item);
        QSignalSpy inserted(&item, &ControllerDesktopBase::srInserted);

        // More than a second after construction: the first push refreshes at once.
        QTest::qWait(ControllerDesktopBase::PushThrottleMs + 100);
        m_rig->server.send({{"FN", "device_srInserted"}, {"entry", QJsonObject{{"id", 6}}}});
        const QJsonObject first = nextRequest("device_trGetList", 1);
        QCOMPARE(first.value("_request").toString(), QString("srInserted"));
        QTRY_COMPARE(inserted.count(), 1);
        QVERIFY(item.events.at(0).atOnce);

        // Ten more right after that refresh, 100 ms apart as sent: on a quiet
        // machine one refresh, a second after the tenth; however the pushes
        // arrive, the item's own timeline keeps the throttle.
        for (int i = 0; i < 10; ++i)
        {
            m_rig->server.send({{"FN", "device_srInserted"}, {"entry", QJsonObject{{"id", 10 + i}}}});
            if (i < 9)
                QTest::qWait(100);
        }
        QTRY_COMPARE_WITH_TIMEOUT(item.lastRefreshId(), 19, 10000);
        const int refreshesForTen = item.refreshes() - 1;
        // One more push after that refresh: a refresh without a push of its
        // own in between would show before this one's.
        m_rig->server.send({{"FN", "device_srInserted"}, {"entry", QJsonObject{{"id", 99}}}});
        QTRY_COMPARE_WITH_TIMEOUT(item.lastRefreshId(), 99, 10000);
        QVERIFY2(item.throttleFault().isEmpty(), qPrintable(item.throttleFault()));
        QTRY_COMPARE_WITH_TIMEOUT(m_rig->server.messagesWithFn("device_trGetList").size(),
                                  1 + item.refreshes(), 10000);
        QCOMPARE(inserted.count(), item.refreshes());
        QCOMPARE(
            inserted.at(refreshesForTen).at(0).toJsonObject().value("entry").toObject().value("id").toInt(),
            19);

        const QJsonObject refresh = nextRequest("device_trGetList", 1 + refreshesForTen);
        QCOMPARE(refresh.value("_doNotClearModel"), QJsonValue(true));
        QCOMPARE(refresh.value("_request").toString(), QString("srInserted"));
        QCOMPARE(refresh.value("_receiver").toString(), item.objectNumber());
        const QJsonArray where = refresh.value("where").toArray();
        QCOMPARE(where.size(), 2);
        QCOMPARE(where.at(0), keptWhere.at(0));
        const QJsonObject newer = where.at(1).toObject().value("expressions").toArray().at(0).toObject();
        QCOMPARE(newer.value("role").toString(), QString("dtUpdate"));
        QCOMPARE(newer.value("operation").toString(), QString(">"));
        QCOMPARE(qint64(newer.value("value").toDouble()), kBaseTime + 5);
        // The kept request is unchanged by the refreshes.
        QCOMPARE(item.trGetListParams().value("where").toArray(), keptWhere);
    }

    void updatePushesAndIgnoredPushes()
    {
        TimedDeviceItem item(m_rig->router.data(), "srUpdated");
        QSignalSpy updated(&item, &ControllerDesktopBase::srUpdated);
        QSignalSpy inserted(&item, &ControllerDesktopBase::srInserted);
        QSignalSpy answers(&item, &ControllerDesktopBase::saUpdate);
        // An answer the item always passes on marks that the pushes sent
        // before it were handled.
        auto handledSoFar = [&]
        {
            m_rig->server.send({{"FN", "device_saUpdate"}, {"RES", true}});
            const int expected = answers.count() + 1;
            return QTest::qWaitFor([&] { return answers.count() == expected; }, 10000);
        };
        QTest::qWait(ControllerDesktopBase::PushThrottleMs + 100);

        // Defaults ignore both pushes.
        m_rig->server.send({{"FN", "device_srUpdated"}, {"n", 0}});
        m_rig->server.send({{"FN", "device_srInserted"}, {"n", 0}});
        QVERIFY(handledSoFar());
        // Inserts without list requests are dropped entirely, even when not ignored.
        item.setIgnoreSrInserted(false);
        m_rig->server.send({{"FN", "device_srInserted"}, {"n", 1}});
        QVERIFY(handledSoFar());
        QCOMPARE(updated.count() + inserted.count(), 0);

        // Updates without list requests still emit, and send nothing.
        item.setIgnoreSrUpdated(false);
        m_rig->server.send({{"FN", "device_srUpdated"}, {"n", 1}});
        QTRY_COMPARE(updated.count(), 1);
        QCOMPARE(m_rig->server.messagesWithFn("device_trGetList").size(), 0);

        // Two pushes 200 ms apart (as sent) once allowed: the first at once,
        // the second on a quiet machine ~1 s after it; the item's own
        // timeline keeps the throttle however they arrive.
        item.setUseTrGetList(true);
        QTest::qWait(ControllerDesktopBase::PushThrottleMs + 100);
        m_rig->server.send({{"FN", "device_srUpdated"}, {"n", 2}});
        QCOMPARE(nextRequest("device_trGetList", 0).value("_request").toString(), QString("srUpdated"));
        QTRY_COMPARE(updated.count(), 2);
        QVERIFY(item.events.last().refresh && item.events.at(item.events.size() - 2).atOnce);
        QTest::qWait(200);
        m_rig->server.send({{"FN", "device_srUpdated"}, {"n", 3}});
        QTRY_COMPARE_WITH_TIMEOUT(item.lastRefreshId(), 3, 10000);
        QVERIFY(!nextRequest("device_trGetList", 1).isEmpty());
        QVERIFY2(item.throttleFault().isEmpty(), qPrintable(item.throttleFault()));
        QCOMPARE(updated.count(), 3);
        QCOMPARE(updated.last().at(0).toJsonObject().value("n").toInt(), 3);
    }

    void periodicRefresh()
    {
        DeviceItem item(m_rig->router.data());
        QSignalSpy changed(&item, &ControllerDesktopBase::autoUpdateChanged);
        QSignalSpy intervalChanged(&item, &ControllerDesktopBase::autoUpdateIntervalChanged);
        item.setAutoUpdateInterval(1);
        item.setAutoUpdateInterval(1);
        QCOMPARE(intervalChanged.count(), 1);
        item.setAutoUpdate(true);
        item.setAutoUpdate(true);
        QCOMPARE(changed.count(), 1);
        // Sent although the item does not allow list requests itself.
        const QJsonObject first = nextRequest("device_trGetList", 0);
        QCOMPARE(first.value("_doNotClearModel"), QJsonValue(true));
        QVERIFY(!first.contains("_request"));
        QVERIFY(!nextRequest("device_trGetList", 1).isEmpty());
        QCOMPARE(item.useTrGetList(), false);
        // Each period asks with one "dtUpdate" group; the kept request does not grow.
        QCOMPARE(m_rig->server.messagesWithFn("device_trGetList").at(1).value("where").toArray().size(), 1);
        item.setAutoUpdate(false);
        // What the item sent before it stopped arrives before its next request.
        item.trInfo({{"id", 1}});
        QVERIFY(!nextRequest("device_trInfo", 0).isEmpty());
        const int sent = m_rig->server.messagesWithFn("device_trGetList").size();
        // Another item's one-second period passing twice shows the stopped
        // item's would have come.
        DeviceItem other(m_rig->router.data());
        other.setAutoUpdateInterval(1);
        other.setAutoUpdate(true);
        auto fromOther = [&]
        {
            int n = 0;
            for (const QJsonObject& request : m_rig->server.messagesWithFn("device_trGetList"))
                n += request.value("_receiver").toString() == other.objectNumber() ? 1 : 0;
            return n;
        };
        QTRY_VERIFY_WITH_TIMEOUT(fromOther() >= 2, 20000);
        other.setAutoUpdate(false);
        item.trInfo({{"id", 2}});
        QVERIFY(!nextRequest("device_trInfo", 1).isEmpty());
        QCOMPARE(m_rig->server.messagesWithFn("device_trGetList").size() - fromOther(), sent);
    }
};

VEXO_QML_TEST_MAIN(TestControllerItem)
#include "tst_controllerItem.moc"
