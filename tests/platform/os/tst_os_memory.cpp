#include <QtTest>

#include <cstdlib>
#include <cstring>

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
};

QTEST_APPLESS_MAIN(TestOsMemory)
#include "tst_os_memory.moc"
