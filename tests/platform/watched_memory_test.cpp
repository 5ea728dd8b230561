// Memory watched for writes: every write after Watch() shows in Writes(), reads never do, the
// writes go through, and a fault that is not a watched write ends the process as before.

#include "platform/watched_memory.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kBytes = 3 * 4096 + 100;  // several pages, the last one partly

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

// How a stray write ends the process without the watch: killed by SIGSEGV, or, under
// AddressSanitizer, its report and exit code 1.
bool DiedOfTheFault(int status) {
#if defined(__SANITIZE_ADDRESS__)
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
#else
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV;
#endif
}

TEST(WatchedMemoryDeathTest, AFaultThatIsNotAWatchedWriteEndsTheProcessAsBefore) {
  EXPECT_EXIT(
      {
        alarm(20);  // a fault handled over and over would never end
        const std::unique_ptr<WatchedMemory> memory = WatchedMemory::Create(kBytes);
        if (!memory) _exit(1);
        memory->Watch();
        memory->data()[0] = 1;  // the watch's own fault: handled, the write goes through
        if (memory->data()[0] != 1) _exit(2);
        memory->Watch();
        // Read-only memory the watch knows nothing of.
        void* other = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (other == MAP_FAILED) _exit(3);
        *static_cast<volatile std::uint8_t*>(other) = 1;
        _exit(0);
      },
      DiedOfTheFault, "");
}

}  // namespace
