// Memory watched for writes: every write after Watch() shows in Writes(), reads never do, the
// writes go through, and a SIGSEGV that is not a watched write ends the process as before.
// Where it cannot watch (another handler took over, pages that cannot change protection) it
// says so, and never faults for ever.

#include "platform/watched_memory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "support/foreign_segv_handler.h"

namespace {

constexpr std::size_t kBytes = 3 * 4096 + 100;  // several pages, the last one partly
constexpr std::size_t kPage = 4096;

std::uint64_t LoadWord(const WatchedMemory& memory, std::size_t word) {
  return std::atomic_ref(reinterpret_cast<std::uint64_t*>(memory.data())[word])
      .load(std::memory_order_relaxed);
}

void StoreWord(const WatchedMemory& memory, std::size_t word, std::uint64_t value) {
  std::atomic_ref(reinterpret_cast<std::uint64_t*>(memory.data())[word])
      .store(value, std::memory_order_relaxed);
}

TEST(WatchedMemoryTest, EveryWriteAfterWatchingShowsAndGoesThrough) {
  const std::unique_ptr<WatchedMemory> memory = WatchedMemory::Create(kBytes);
  ASSERT_NE(memory, nullptr);
  const std::vector<std::uint8_t> zeros(kBytes, 0);
  EXPECT_EQ(std::memcmp(memory->data(), zeros.data(), kBytes), 0);
  // Written before any watching: ordinary memory.
  memory->data()[10] = 1;

  // Each place: the first page, a page boundary, the last byte asked for.
  for (const std::size_t offset :
       {std::size_t{0}, std::size_t{4095}, std::size_t{4096}, kBytes - 1}) {
    SCOPED_TRACE(offset);
    const std::uint64_t watched = memory->Watch();
    EXPECT_EQ(memory->Writes(), watched);
    EXPECT_EQ(memory->Watch(), watched) << "watching again is not a write";
    // Reading all of it is not a write either.
    EXPECT_NE(std::memcmp(memory->data(), zeros.data(), kBytes), 0);
    EXPECT_EQ(memory->Writes(), watched);

    memory->data()[offset] = 0x5A;
    EXPECT_NE(memory->Writes(), watched);
    EXPECT_EQ(memory->data()[offset], 0x5A);
    // Until the next Watch() further writes need not show: the caller looks again anyway.
    memory->data()[offset] = 0x6B;
    EXPECT_EQ(memory->data()[offset], 0x6B);
  }
  EXPECT_EQ(memory->data()[10], 1);
}

TEST(WatchedMemoryTest, AWriteOnAnotherThreadShows) {
  const std::unique_ptr<WatchedMemory> memory = WatchedMemory::Create(kBytes);
  ASSERT_NE(memory, nullptr);
  for (int round = 0; round < 20; ++round) {
    const std::uint64_t watched = memory->Watch();
    std::thread([&] { StoreWord(*memory, round * 50, round + 1); }).join();
    EXPECT_NE(memory->Writes(), watched) << "round " << round;
    EXPECT_EQ(LoadWord(*memory, round * 50), static_cast<std::uint64_t>(round + 1));
  }
}

// A writer that never stops while the watcher keeps watching and looking: whenever the memory
// differs from what was seen right after Watch(), Writes() must have moved (a write that
// raced a Watch() is never lost).
TEST(WatchedMemoryTest, NoWriteIsLostWhileWatchingRacesWriting) {
  const std::unique_ptr<WatchedMemory> memory = WatchedMemory::Create(kBytes);
  ASSERT_NE(memory, nullptr);
  constexpr std::size_t kWords = kBytes / sizeof(std::uint64_t);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (std::uint64_t value = 1; !stop.load(); ++value) {
      StoreWord(*memory, (value * 7919) % kWords, value);
    }
  });
  std::vector<std::uint64_t> seen(kWords);
  int missed = 0;
  for (int round = 0; round < 2000; ++round) {
    const std::uint64_t watched = memory->Watch();
    for (std::size_t word = 0; word < kWords; ++word) seen[word] = LoadWord(*memory, word);
    bool differs = false;
    for (std::size_t word = 0; word < kWords && !differs; ++word) {
      differs = LoadWord(*memory, word) != seen[word];
    }
    // Memory first, the count after: a write that shows in memory was counted before it.
    if (differs && memory->Writes() == watched) ++missed;
  }
  stop.store(true);
  writer.join();
  EXPECT_EQ(missed, 0);
}

// Watching again tells where the memory was written since the latest watch: the chunks
// written, not all of it; and nothing when the watch named was not the latest one.
TEST(WatchedMemoryTest, WatchingAgainTellsWhereItWasWritten) {
  constexpr std::size_t kFrameBytes = 800 * 480 * 3;
  const std::unique_ptr<WatchedMemory> memory = WatchedMemory::Create(kFrameBytes);
  ASSERT_NE(memory, nullptr);
  std::optional<ByteRange> written;
  std::uint64_t watched = memory->Watch(0, &written);
  EXPECT_FALSE(written) << "not watched before";
  for (const std::size_t offset : {std::size_t{0}, kFrameBytes / 2, kFrameBytes - 1}) {
    SCOPED_TRACE(offset);
    memory->data()[offset] = 0x5A;
    const std::uint64_t next = memory->Watch(watched, &written);
    ASSERT_TRUE(written);
    EXPECT_LE(written->first, offset);
    EXPECT_GT(written->end, offset);
    EXPECT_LT(written->end - written->first, kFrameBytes / 8);
    watched = next;
    EXPECT_EQ(memory->Watch(watched, &written), watched) << "watching again is not a write";
    ASSERT_TRUE(written);
    EXPECT_EQ(written->end - written->first, 0u);
  }
  // Two places: all between them.
  memory->data()[100] = 1;
  memory->data()[kFrameBytes - 100] = 1;
  const std::uint64_t next = memory->Watch(watched, &written);
  ASSERT_TRUE(written);
  EXPECT_LE(written->first, 100u);
  EXPECT_GT(written->end, kFrameBytes - 100);
  // A watch that was not the latest: where is not known.
  memory->data()[5] = 2;
  memory->Watch(watched, &written);
  EXPECT_FALSE(written);
  EXPECT_NE(next, watched);
}

TEST(WatchedMemoryTest, AHandlerInstalledOverOursMakesWatchingGiveWayToComparing) {
  const std::unique_ptr<WatchedMemory> memory = WatchedMemory::Create(kBytes);
  ASSERT_NE(memory, nullptr);
  memory->Watch();
  memory->data()[0] = 1;  // the watch's own fault: the pages are writable again
  {
    const ForeignSegvHandler foreign;
    for (std::size_t page = 0; page < 3; ++page) {
      SCOPED_TRACE(page);
      const std::uint64_t watched = memory->Watch();
      EXPECT_NE(memory->Writes(), watched) << "not watched: the caller must compare";
      memory->data()[page * kPage] = 0x5A;
      EXPECT_EQ(memory->data()[page * kPage], 0x5A);
    }
    EXPECT_EQ(foreign.faults(), 0) << "writes to watched pages faulted into the other handler";
  }
  // Ours again: watched again.
  std::uint64_t watched = memory->Watch();
  EXPECT_EQ(memory->Writes(), watched);
  memory->data()[1] = 2;
  EXPECT_NE(memory->Writes(), watched);

  // Installed while the pages are read-only: the next look makes them writable again.
  memory->Watch();
  {
    const ForeignSegvHandler foreign;
    watched = memory->Watch();
    EXPECT_NE(memory->Writes(), watched);
    memory->data()[kPage] = 3;
    EXPECT_EQ(foreign.faults(), 0);
  }
  EXPECT_EQ(memory->data()[kPage], 3);
}

// How a stray write or a sent SIGSEGV ends the process without the watch: killed by SIGSEGV
// (the disposition that writes a core), or under a sanitizer its report and exit code (1 for
// AddressSanitizer, 66 for ThreadSanitizer).
bool DiedOfTheFault(int status) {
#if defined(__SANITIZE_ADDRESS__)
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
#elif defined(__SANITIZE_THREAD__)
  return WIFEXITED(status) && WEXITSTATUS(status) == 66;
#else
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV;
#endif
}

// In a death test's child: the disposition still writes a core, but no file is left behind.
void WriteNoCoreFile() {
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

// The watch at work in this process, its handler installed and its pages read-only.
std::unique_ptr<WatchedMemory> WatchedAfterOneWrite() {
  std::unique_ptr<WatchedMemory> memory = WatchedMemory::Create(kBytes);
  if (!memory) _exit(10);
  const std::uint64_t watched = memory->Watch();
  memory->data()[0] = 1;
  if (memory->Writes() == watched || memory->data()[0] != 1) _exit(11);
  memory->Watch();
  return memory;
}

TEST(WatchedMemoryDeathTest, AFaultThatIsNotAWatchedWriteEndsTheProcessAsBefore) {
  EXPECT_EXIT(
      {
        alarm(20);  // a fault handled over and over would never end
        WriteNoCoreFile();
        const std::unique_ptr<WatchedMemory> memory = WatchedAfterOneWrite();
        // Read-only memory the watch knows nothing of.
        void* other = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (other == MAP_FAILED) _exit(3);
        *static_cast<volatile std::uint8_t*>(other) = 1;
        _exit(0);
      },
      DiedOfTheFault, "");
}

// The usual way to get a core of a hung service (`systemctl kill -s SEGV`), or a program's own
// raise: however it is sent and whichever thread gets it, it is no write and ends the process.
TEST(WatchedMemoryDeathTest, ASentSegvEndsTheProcessWithItsCore) {
  const struct {
    const char* how;
    void (*send)();
  } kWays[] = {
      {"kill", [] { kill(getpid(), SIGSEGV); }},
      {"sigqueue", [] { sigqueue(getpid(), SIGSEGV, sigval{}); }},
      {"raise", [] { raise(SIGSEGV); }},
      {"pthread_kill from another thread",
       [] {
         const pthread_t target = pthread_self();
         std::thread([target] { pthread_kill(target, SIGSEGV); }).join();
       }},
  };
  for (const auto& way : kWays) {
    SCOPED_TRACE(way.how);
    EXPECT_EXIT(
        {
          WriteNoCoreFile();
          const std::unique_ptr<WatchedMemory> memory = WatchedAfterOneWrite();
          way.send();
          _exit(0);
        },
        DiedOfTheFault, "");
  }
}

// Pages of a watched range that something other than the watch changed: unmapped, or mapped
// again read-only from a file opened for reading. They cannot be made writable, and the write
// that faults there ends the process as a stray write would, instead of faulting for ever.
TEST(WatchedMemoryDeathTest, AWatchedWriteThatCannotBeLetThroughEndsTheProcess) {
  const struct {
    const char* change;
    bool (*take_page)(std::uint8_t* page);
  } kChanges[] = {
      {"unmapped", [](std::uint8_t* page) { return munmap(page, kPage) == 0; }},
      {"a read-only file mapped over it",
       [](std::uint8_t* page) {
         const int file = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
         return file >= 0 &&
                mmap(page, kPage, PROT_READ, MAP_SHARED | MAP_FIXED, file, 0) != MAP_FAILED;
       }},
  };
  for (const auto& change : kChanges) {
    SCOPED_TRACE(change.change);
    EXPECT_EXIT(
        {
          alarm(20);
          WriteNoCoreFile();
          const std::unique_ptr<WatchedMemory> memory = WatchedAfterOneWrite();
          if (!change.take_page(memory->data() + kPage)) _exit(12);
          *static_cast<volatile std::uint8_t*>(memory->data() + kPage) = 1;
          _exit(0);
        },
        DiedOfTheFault, "");
  }
}

// A watched range with a page unmapped behind the watch's back cannot be made read-only as a
// whole (though its first pages can): watching gives way to comparing, and writes go through.
TEST(WatchedMemoryDeathTest, ARangeThatCannotBeMadeReadOnlyFallsBackToComparing) {
  EXPECT_EXIT(
      {
        alarm(20);
        const std::unique_ptr<WatchedMemory> memory = WatchedMemory::Create(kBytes);
        if (!memory || munmap(memory->data() + 3 * kPage, kPage) != 0) _exit(10);
        const std::uint64_t watched = memory->Watch();
        if (memory->Writes() == watched) _exit(11);
        *static_cast<volatile std::uint8_t*>(memory->data()) = 1;
        if (memory->data()[0] != 1) _exit(12);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
