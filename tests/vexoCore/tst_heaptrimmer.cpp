#include "ServerRun.h"
#include "vexoCore/HeapTrimmer.h"
#include "vexoCore/HeapTuning.h"

#include <QtTest>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <vector>

using VexoCore::HeapTrimmer;

namespace
{
// Anonymous resident memory of this process, in MiB.
double anonMiB()
{
    return procStatus(::getpid(), "RssAnon") / 1024.0;
}
} // namespace

class TestHeapTrimmer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The heap as the server sets it.
        QVERIFY(VexoCore::HeapTuning::apply() > 0 || !qEnvironmentVariableIsEmpty("MALLOC_MMAP_THRESHOLD_"));
    }

    // Pages a stage thread freed in its own arena, under a block still in
    // use, stay resident until the trimmer gives them back.
    void freedPagesOfAThreadArenaGoBack()
    {
        constexpr int BlockBytes = 16 * 1024;
        constexpr int Blocks = 4096; // 64 MiB
        constexpr double FreedMiB = BlockBytes / 1024.0 / 1024.0 * Blocks;
        const double before = anonMiB();
        void* pinned = nullptr;
        std::thread stage(
            [&]
            {
                std::vector<void*> blocks;
                for (int i = 0; i < Blocks; ++i)
                {
                    blocks.push_back(std::malloc(BlockBytes));
                    std::memset(blocks.back(), 1, BlockBytes);
                }
                pinned = std::malloc(BlockBytes);
                for (void* block : blocks)
                    std::free(block);
            });
        stage.join();
        const double untrimmed = anonMiB();
        // Freed, yet resident: what the trimmer is for.
        QVERIFY2(untrimmed - before > FreedMiB * 0.75,
                 qPrintable(QString("%1 MiB before, %2 after the free").arg(before).arg(untrimmed)));

        {
            HeapTrimmer trimmer(std::chrono::milliseconds(100));
            QTRY_VERIFY_WITH_TIMEOUT(anonMiB() < untrimmed - FreedMiB * 0.75, 30000);
            QTRY_VERIFY_WITH_TIMEOUT(trimmer.trims() > 0, 30000);
        }
        std::free(pinned);
    }

    // Made and destroyed between two periods: no trim, and the destructor
    // does not wait for the period to end.
    void stopsWithoutWaitingForItsPeriod()
    {
        HeapTrimmer idle(std::chrono::hours(1));
        QCOMPARE(idle.trims(), 0);
    }
};

QTEST_APPLESS_MAIN(TestHeapTrimmer)
#include "tst_heaptrimmer.moc"
