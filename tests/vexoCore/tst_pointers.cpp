#include "vexoCore/SettingsSimple.h"
#include "vexoCore/singleton/SharedPointerEx.h"
#include "vexoCore/singleton/SpSingleton.h"
#include "vexoCore/singleton/TimedSharedPointer.h"

#include <QtTest>
#include <thread>

namespace
{
struct Counted
{
    explicit Counted(int v = 0) : value(v) {}
    int value;
};
} // namespace

class TestPointers : public QObject
{
    Q_OBJECT
private slots:
    void nullAccessorsThrow()
    {
        VexoCore::SharedPointerEx<Counted> empty;
        try
        {
            empty.data();
            QFAIL("no throw");
        }
        catch (const std::runtime_error& e)
        {
            QCOMPARE(QString(e.what()),
                     QString("'SharedPointerEx: inline T * data() const', line: '32' descriptions: 'Pointer is null!'."));
        }
        try
        {
            (void)empty->value;
            QFAIL("no throw");
        }
        catch (const std::runtime_error& e)
        {
            QVERIFY(QString(e.what()).endsWith("line: '56' descriptions: 'Pointer is null!'."));
        }
        VexoCore::SharedPointerEx<Counted> full(new Counted(3));
        QCOMPARE(full->value, 3);
        QCOMPARE(full.data()->value, 3);
    }

    void singletonKeepsFirstArguments()
    {
        Counted* first = SpSingleton<Counted>::instance(42);
        Counted* second = SpSingleton<Counted>::instance(7);
        QCOMPARE(first, second);
        QCOMPARE(second->value, 42);
        QCOMPARE(SpSingleton<Counted>::instance()->value, 42);
    }

    void settingsSingletonFirstCallWins()
    {
        QTemporaryDir dir;
        auto* s1 = SpSingleton<VexoCore::SettingsSimple>::instance();
        auto* s2 = SpSingleton<VexoCore::SettingsSimple>::instance(dir.filePath("x.conf"), QSettings::IniFormat);
        QCOMPARE(s1, s2);
        QVERIFY(s2->fileName() != dir.filePath("x.conf"));
        SpSingleton<VexoCore::SettingsSimple>::resetForTests();
    }

    void timedCopyKeepsCreationTime()
    {
        VexoCore::TimedSharedPointer<const Counted> source(std::make_shared<const Counted>(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        VexoCore::TimedSharedPointer<const Counted> copy(source);
        QCOMPARE(copy.createdAt(), source.createdAt());
        QVERIFY(copy.ageMsecs() >= 100);
        QCOMPARE(copy->value, 1);

        VexoCore::TimedSharedPointer<const Counted> empty;
        QVERIFY(!empty);
        QVERIFY(empty.ageMsecs() < 1000);
    }
};

QTEST_GUILESS_MAIN(TestPointers)
#include "tst_pointers.moc"
