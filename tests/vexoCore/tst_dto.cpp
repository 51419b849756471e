/*
 * Checks a DTO as a JSON object that is filled from maps, from other DTOs and from JSON text. The
 * tests look at which keys are copied, whether existing values are replaced or kept, and what type
 * a value has afterwards. They need no order and share no state.
 */
#include "vexoCore/DTO.h"

#include <QJsonArray>
#include <QtTest>

using VexoCore::DTO;

class TestDto : public QObject
{
    Q_OBJECT
private slots:
    void emptyIsCompactBraces() { QCOMPARE(DTO{}.data(QJsonDocument::Compact), QByteArray("{}")); }

    void privateParamsCopyOnlyUnderscoreFirst()
    {
        // Only a leading underscore makes a key private: a_b has one in the middle and is left
        // out, like FN.
        DTO src{{"_receiver", 7}, {"FN", "device_trGetList"}, {"a_b", 1}};
        DTO dst;
        dst.appendPrivateParams(src);
        QCOMPARE(dst.keys(), QStringList{"_receiver"});
        QCOMPARE(dst.value("_receiver").toInt(), 7);
    }

    void appendParamsOverwritesAndEmptyMapKeeps()
    {
        DTO d{{"a", 1}};
        d.appendParams({{"a", 2}});
        QCOMPARE(d.value("a").toInt(), 2);
        const DTO before = d;
        d.appendParams(QMap<QString, QVariant>());
        QCOMPARE(d, before);
    }

    void appendFromSelfCopyUnchanged()
    {
        DTO d{{"a", 1}, {"b", "x"}};
        const DTO before = d;
        // Source and target are the same object, so it is read while being written to.
        d.appendParamsFromDTO(d);
        QCOMPARE(d, before);
    }

    void makeSharedLists()
    {
        QList<DTO> empty;
        QVERIFY(DTO::makeShared(empty).isEmpty());
        QList<DTO> three{DTO{{"i", 0}}, DTO{{"i", 1}}, DTO{{"i", 2}}};
        const QList<SpDto> shared = DTO::makeShared(three);
        QCOMPARE(shared.size(), 3);
        for (int i = 0; i < 3; ++i)
        {
            QCOMPARE(*shared.at(i), three.at(i));
            // Equal content at a different address: the pointers own copies and do not depend on
            // the list.
            QVERIFY(shared.at(i).get() != &three[i]);
        }
        QVERIFY(shared.at(0) != shared.at(1));
    }

    void fromMapConvertsTypes()
    {
        QMap<QString, QVariant> m{{"s", "text"}, {"i", 5}, {"b", true}, {"l", QStringList{"x", "y"}}};
        DTO d(m);
        QVERIFY(d.value("s").isString());
        // JSON knows a single number type, so the integer 5 is reported as a double.
        QVERIFY(d.value("i").isDouble());
        QVERIFY(d.value("b").isBool());
        QVERIFY(d.value("l").isArray());
        QCOMPARE(d.value("l").toArray().size(), 2);
    }

    void unparsableJsonThrowsLocatedText()
    {
        DTO d;
        try
        {
            d.appendParamsFromJSONJObject("{not json");
            // Returns from the test without throwing, so the catch below does not see it.
            QFAIL("no throw");
        }
        catch (const std::runtime_error& e)
        {
            QVERIFY(QString(e.what()).contains("Failed to parse 'jsonObject': '"));
        }
    }
};

QTEST_GUILESS_MAIN(TestDto)
#include "tst_dto.moc"
