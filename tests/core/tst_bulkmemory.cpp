// Bulk memory: blocks come zeroed whether the helper thread prepared them or not, and the helper
// prepares no more than it is asked for, never more than its lead ahead of the user.

#include "core/bulkmemory.h"

#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr std::size_t BlockBytes = 3 * 4096 + 100; // not a whole number of pages

/** Time for a helper that would prepare too much to do it. */
void letHelperRun()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

} // namespace

class TestBulkMemory : public QObject
{
    Q_OBJECT

private slots:
    void takenBlocksAreZeroed_data();
    void takenBlocksAreZeroed();
    void preparesWithinExpectationAndLead();
};

void TestBulkMemory::takenBlocksAreZeroed_data()
{
    QTest::addColumn<bool>("ahead");
    QTest::newRow("prepared by the helper") << true;
    QTest::newRow("mapped on demand") << false;
}

void TestBulkMemory::takenBlocksAreZeroed()
{
    QFETCH(bool, ahead);
    constexpr std::size_t Blocks = 6;
    BulkMemory::BlockSupply supply(BlockBytes, Blocks);
    if (ahead) {
        supply.expect(Blocks);
        QTRY_COMPARE(supply.readyBlocks(), Blocks);
    }
    std::vector<BulkMemory::Block> taken;
    for (std::size_t k = 0; k < Blocks; ++k) {
        taken.push_back(supply.take());
        auto *bytes = static_cast<unsigned char *>(taken.back().get());
        QVERIFY(std::all_of(bytes, bytes + BlockBytes, [](unsigned char b) { return b == 0; }));
        std::memset(bytes, 0xA5, BlockBytes); // the whole block is the user's
    }
    QCOMPARE(supply.preparedTaken(), ahead ? Blocks : 0);
    QCOMPARE(supply.readyBlocks(), std::size_t(0));
}

void TestBulkMemory::preparesWithinExpectationAndLead()
{
    BulkMemory::BlockSupply supply(BlockBytes, 3);
    supply.expect(2); // fewer than the lead
    QTRY_COMPARE(supply.readyBlocks(), std::size_t(2));
    letHelperRun();
    QCOMPARE(supply.readyBlocks(), std::size_t(2));

    supply.expect(10); // more than the lead: three at a time, refilled as they are taken
    QTRY_COMPARE(supply.readyBlocks(), std::size_t(3));
    letHelperRun();
    QCOMPARE(supply.readyBlocks(), std::size_t(3));
    supply.take();
    QCOMPARE(supply.expected(), std::size_t(9));
    QTRY_COMPARE(supply.readyBlocks(), std::size_t(3));

    supply.expect(0); // the load is over: what is ready is used, nothing more is made
    for (int k = 0; k < 4; ++k)
        supply.take();
    letHelperRun();
    QCOMPARE(supply.readyBlocks(), std::size_t(0));
    QCOMPARE(supply.preparedTaken(), std::size_t(4));

    supply.expect(1000); // the supply goes while its helper is busy: it stops and is joined
    QVERIFY(supply.readyBlocks() <= 3);
}

QTEST_APPLESS_MAIN(TestBulkMemory)
#include "tst_bulkmemory.moc"
