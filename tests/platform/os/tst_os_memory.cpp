#include <sys/resource.h>

#include <QtTest>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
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

  // A room that TouchedRoom made on another thread is filled here with next
  // to no page faults: its pages were faulted in where it was made (guards
  // against a room only reserved, whose pages the thread that fills it, the
  // GUI thread, faults in one by one).
  void touchedRoomIsFilledWithoutFaults_data() {
    QTest::addColumn<bool>("records");  // a vector of 32-byte records, or a string
    QTest::newRow("vector of records, 40 MiB") << true;
    QTest::newRow("string, 40 MiB") << false;
  }
  void touchedRoomIsFilledWithoutFaults() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("A sanitizer's allocator replaces glibc's.");
#else
    QFETCH(bool, records);
    struct Record {
      const void* event = nullptr;
      double width = -1.0;
      std::size_t end = 0;
      int position = 0;
      unsigned char flags = 0;
    };
    static_assert(sizeof(Record) == 32);
    // Mapped on its own (above 32 MiB): fresh pages in each row, never those
    // another row's room left in the heap.
    constexpr std::size_t kBytes = std::size_t{40} << 20;
    std::vector<Record> recordRoom;
    std::string textRoom;
    std::thread([&] {
      if (records)
        recordRoom = vand::os::TouchedRoom<std::vector<Record>>(kBytes / sizeof(Record));
      else
        textRoom = vand::os::TouchedRoom<std::string>(kBytes);
    }).join();
    QVERIFY(recordRoom.empty() && textRoom.empty());
    QVERIFY(records ? recordRoom.capacity() >= kBytes / sizeof(Record) : textRoom.capacity() >= kBytes);

    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    const long before = usage.ru_minflt;
    if (records) {
      for (std::size_t i = 0; i < kBytes / sizeof(Record); ++i) recordRoom.push_back({nullptr, 1.0, i, int(i), 1});
    } else {
      for (std::size_t i = 0; i < kBytes; ++i) textRoom.push_back(char('a' + i % 26));
    }
    getrusage(RUSAGE_THREAD, &usage);
    const long faults = usage.ru_minflt - before;
    const long pages = static_cast<long>(kBytes / 4096);
    QVERIFY2(faults < pages / 16, qPrintable(QStringLiteral("filling faulted %1 pages of %2").arg(faults).arg(pages)));
    QCOMPARE(records ? recordRoom.size() * sizeof(Record) : textRoom.size(), kBytes);
#endif
  }
};

QTEST_APPLESS_MAIN(TestOsMemory)
#include "tst_os_memory.moc"
