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
        DeviceItem item(m_rig->router.data());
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

        // Ten more right after that refresh: one refresh, ~1 s after the tenth.
        for (int i = 0; i < 10; ++i)
        {
            m_rig->server.send({{"FN", "device_srInserted"}, {"entry", QJsonObject{{"id", 10 + i}}}});
            if (i < 9)
                QTest::qWait(100);
        }
        QElapsedTimer sinceTenth;
        sinceTenth.start();
        const QJsonObject refresh = nextRequest("device_trGetList", 2);
        const qint64 waited = sinceTenth.elapsed();
        QVERIFY2(waited >= 700 && waited <= 3000, qPrintable(QString::number(waited)));
        QTest::qWait(1500);
        QCOMPARE(m_rig->server.messagesWithFn("device_trGetList").size(), 3);
        QCOMPARE(inserted.count(), 2);
        QCOMPARE(inserted.last().at(0).toJsonObject().value("entry").toObject().value("id").toInt(), 19);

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
        DeviceItem item(m_rig->router.data());
        QSignalSpy updated(&item, &ControllerDesktopBase::srUpdated);
        QSignalSpy inserted(&item, &ControllerDesktopBase::srInserted);
        QTest::qWait(ControllerDesktopBase::PushThrottleMs + 100);

        // Defaults ignore both pushes.
        m_rig->server.send({{"FN", "device_srUpdated"}, {"n", 0}});
        m_rig->server.send({{"FN", "device_srInserted"}, {"n", 0}});
        // Inserts without list requests are dropped entirely, even when not ignored.
        item.setIgnoreSrInserted(false);
        m_rig->server.send({{"FN", "device_srInserted"}, {"n", 1}});
        QTest::qWait(300);
        QCOMPARE(updated.count() + inserted.count(), 0);

        // Updates without list requests still emit, and send nothing.
        item.setIgnoreSrUpdated(false);
        m_rig->server.send({{"FN", "device_srUpdated"}, {"n", 1}});
        QTRY_COMPARE(updated.count(), 1);
        QCOMPARE(m_rig->server.messagesWithFn("device_trGetList").size(), 0);

        // Two pushes 200 ms apart once allowed: one at once, one ~1 s after the second.
        item.setUseTrGetList(true);
        QTest::qWait(ControllerDesktopBase::PushThrottleMs + 100);
        m_rig->server.send({{"FN", "device_srUpdated"}, {"n", 2}});
        QCOMPARE(nextRequest("device_trGetList", 0).value("_request").toString(), QString("srUpdated"));
        QTRY_COMPARE(updated.count(), 2);
        QTest::qWait(200);
        m_rig->server.send({{"FN", "device_srUpdated"}, {"n", 3}});
        QElapsedTimer sinceSecond;
        sinceSecond.start();
        QVERIFY(!nextRequest("device_trGetList", 1).isEmpty());
        QVERIFY2(sinceSecond.elapsed() >= 700, qPrintable(QString::number(sinceSecond.elapsed())));
        QTRY_COMPARE(updated.count(), 3);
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
        const int sent = m_rig->server.messagesWithFn("device_trGetList").size();
        QTest::qWait(1500);
        QCOMPARE(m_rig->server.messagesWithFn("device_trGetList").size(), sent);
    }
};

VEXO_QML_TEST_MAIN(TestControllerItem)
#include "tst_controllerItem.moc"
