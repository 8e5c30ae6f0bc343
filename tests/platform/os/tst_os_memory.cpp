#include <sys/resource.h>

#include <QtTest>

#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "vand/os/Memory.h"

class TestOsMemory : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { vand::os::KeepLargeBlocksForReuse(); }

  // A block up to 32 MiB comes from the heap, so that its pages are reused
  // once it is freed; a larger one is still mapped on its own.
  void largeBlocksComeFromTheHeap_data() {
    QTest::addColumn<qsizetype>("bytes");
    QTest::addColumn<bool>("mapped");
    QTest::newRow("1 MiB, from the heap") << qsizetype{1} * 1024 * 1024 << false;
    QTest::newRow("8 MiB, from the heap") << qsizetype{8} * 1024 * 1024 << false;
    QTest::newRow("31 MiB, from the heap") << qsizetype{31} * 1024 * 1024 << false;
    QTest::newRow("40 MiB, mapped on its own") << qsizetype{40} * 1024 * 1024 << true;
  }
  void largeBlocksComeFromTheHeap() {
#if !defined(__GLIBC__)
    QSKIP("Only glibc's heap is tuned.");
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("A sanitizer's allocator replaces glibc's.");
#else
    QFETCH(qsizetype, bytes);
    QFETCH(bool, mapped);
    const int mappedBefore = mallinfo2().hblks;
    void* block = std::malloc(static_cast<size_t>(bytes));
    QVERIFY(block);
    std::memset(block, 1, 4096);
    const int mappedWith = mallinfo2().hblks;
    std::free(block);
    QCOMPARE(mappedWith - mappedBefore, mapped ? 1 : 0);
#endif
  }

  // Blocks freed and asked for again, as a rebuild of large lists does, come
  // from pages already touched: after the first round the calling thread
  // faults in next to no fresh pages (guards against freed blocks going back
  // to the system and being faulted in afresh every round).
  void freedBlocksAreReusedWithoutFaults_data() {
    QTest::addColumn<std::vector<qsizetype>>("blocks");  // allocated in this order, freed in reverse
    QTest::newRow("8 and 4 MiB") << std::vector<qsizetype>{qsizetype{8} << 20, qsizetype{4} << 20};
    QTest::newRow("one of 24 MiB") << std::vector<qsizetype>{qsizetype{24} << 20};
    QTest::newRow("many of 1 MiB") << std::vector<qsizetype>(16, qsizetype{1} << 20);
  }
  void freedBlocksAreReusedWithoutFaults() {
#if !defined(__GLIBC__)
    QSKIP("Only glibc's heap is tuned.");
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("A sanitizer's allocator replaces glibc's.");
#else
    QFETCH(std::vector<qsizetype>, blocks);
    const auto faults = [] {
      rusage usage{};
      getrusage(RUSAGE_THREAD, &usage);
      return usage.ru_minflt;
    };
    long pages = 0;
    for (const qsizetype bytes : blocks) pages += static_cast<long>(bytes / 4096);
    std::vector<long> rounds;
    for (int round = 0; round < 6; ++round) {
      const long before = faults();
      std::vector<void*> held;
      for (const qsizetype bytes : blocks) {
        void* block = std::malloc(static_cast<size_t>(bytes));
        QVERIFY(block);
        std::memset(block, round + 1, static_cast<size_t>(bytes));
        held.push_back(block);
      }
      rounds.push_back(faults() - before);
      for (auto it = held.rbegin(); it != held.rend(); ++it) std::free(*it);
    }
    for (std::size_t round = 1; round < rounds.size(); ++round) {
      QVERIFY2(rounds[round] < pages / 16,
               qPrintable(QStringLiteral("round %1 faulted %2 pages of %3").arg(round).arg(rounds[round]).arg(pages)));
    }
#endif
  }
};

QTEST_APPLESS_MAIN(TestOsMemory)
#include "tst_os_memory.moc"
