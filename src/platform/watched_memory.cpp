#include "platform/watched_memory.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>

namespace {

// More than the app ever keeps alive; past it, memory is simply not watched.
constexpr int kSlots = 64;
// The memory opens for writing in this many chunks (bits of a word), each one on its first
// write.
constexpr std::size_t kChunks = 64;

// One watched range, reachable from the fault handler without locks or allocation. `busy`
// keeps a change of protection together with the flag that describes it, against the handler
// running on another thread at the same moment.
struct Slot {
  std::atomic<bool> in_use{false};
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<std::uint64_t> writes{0};
  std::atomic<std::uintptr_t> chunk_bytes{0};
  // Watched: the chunks not opened since are read-only.
  std::atomic<bool> read_only{false};
  std::atomic<std::uint64_t> opened{0};      // chunk i opened since the latest watch: bit i
  std::atomic<std::uint64_t> watched_at{0};  // `writes` as the latest watch returned it
  std::atomic_flag busy = ATOMIC_FLAG_INIT;
};

// Globals, because a signal handler can reach nothing else.
Slot g_slots[kSlots];
struct sigaction g_previous_handler {};  // written once, before ours is installed

class SlotLock {
 public:
  explicit SlotLock(Slot& slot) : slot_(slot) {
    while (slot_.busy.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~SlotLock() { slot_.busy.clear(std::memory_order_release); }
  SlotLock(const SlotLock&) = delete;
  SlotLock& operator=(const SlotLock&) = delete;

 private:
  Slot& slot_;
};

bool Contains(const Slot& slot, std::uintptr_t address) {
  return address >= slot.begin.load() && address < slot.end.load();
}

int Protect(const Slot& slot, int protection) {
  const std::uintptr_t begin = slot.begin.load();
  return mprotect(reinterpret_cast<void*>(begin), slot.end.load() - begin, protection);
}

// Chunks first to end - 1, the last one possibly short.
int ProtectChunks(const Slot& slot, std::size_t first, std::size_t end, int protection) {
  const std::uintptr_t begin = slot.begin.load() + first * slot.chunk_bytes.load();
  const std::uintptr_t stop =
      std::min(slot.end.load(), slot.begin.load() + end * slot.chunk_bytes.load());
  return mprotect(reinterpret_cast<void*>(begin), stop - begin, protection);
}

// The opened chunks read-only again, a run of neighbours at a time.
int ProtectOpened(const Slot& slot, std::uint64_t opened) {
  while (opened != 0) {
    const auto first = static_cast<std::size_t>(std::countr_zero(opened));
    const auto end = first + static_cast<std::size_t>(std::countr_one(opened >> first));
    if (ProtectChunks(slot, first, end, PROT_READ) != 0) return -1;
    opened = end < kChunks ? opened & (~std::uint64_t{0} << end) : 0;
  }
  return 0;
}

// The bytes of the opened chunks, from the first to the last.
ByteRange OpenedBytes(const Slot& slot, std::uint64_t opened) {
  if (opened == 0) return ByteRange{};
  const std::size_t chunk = slot.chunk_bytes.load();
  const std::size_t size = slot.end.load() - slot.begin.load();
  return ByteRange{static_cast<std::size_t>(std::countr_zero(opened)) * chunk,
                   std::min(size, (kChunks - std::countl_zero(opened)) * chunk)};
}

// Opens the chunk of the watched range that holds `address` and counts the write that faulted
// there. False when no range holds it, or its pages cannot be made writable (then the write
// would only fault again). The range is looked at again under its slot's lock: it may have
// been released, and its slot reused for other memory, in between.
bool OpenForWrite(std::uintptr_t address) {
  for (Slot& slot : g_slots) {
    if (!Contains(slot, address)) continue;
    SlotLock lock(slot);
    if (!Contains(slot, address)) continue;
    const std::size_t chunk = (address - slot.begin.load()) / slot.chunk_bytes.load();
    // Opened even when another thread's fault has just done so: then it changes nothing, but
    // pages made read-only by anyone else would fault forever.
    if (ProtectChunks(slot, chunk, chunk + 1, PROT_READ | PROT_WRITE) != 0) return false;
    const std::uint64_t bit = std::uint64_t{1} << chunk;
    if (slot.read_only.load() && (slot.opened.fetch_or(bit) & bit) == 0) slot.writes.fetch_add(1);
    return true;
  }
  return false;
}

// A SIGSEGV that is not a watched write goes where it would have gone without the watch: to
// the handler installed before ours, or to the disposition before ours, which ends the process
// with a core.
void PassOn(int signal_number, siginfo_t* info, void* context) {
  const struct sigaction& previous = g_previous_handler;
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(signal_number, info, context);
    return;
  }
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal_number);
    return;
  }
  const bool sent = info->si_code <= 0;  // SI_USER, SI_QUEUE, SI_TKILL: kill, sigqueue, raise
  if (sent && previous.sa_handler == SIG_IGN) return;
  sigaction(signal_number, &previous, nullptr);
  // A fault repeats when this returns and meets that disposition; a sent signal is sent again
  // as it came, and arrives once this handler returns.
  if (sent && syscall(SYS_rt_tgsigqueueinfo, getpid(), gettid(), signal_number, info) != 0) {
    raise(signal_number);
  }
}

void OnFault(int signal_number, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  // A write into read-only pages is the only fault with SEGV_ACCERR; a sent signal's si_addr is
  // not an address at all.
  if (info->si_code != SEGV_ACCERR ||
      !OpenForWrite(reinterpret_cast<std::uintptr_t>(info->si_addr))) {
    PassOn(signal_number, info, context);
  }
  errno = saved_errno;
}

bool InstallHandler() {
  struct sigaction action {};
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  sigemptyset(&action.sa_mask);
  return sigaction(SIGSEGV, &action, &g_previous_handler) == 0;
}

// Another handler installed since ours (a crash reporter, a library) would take the watch's
// faults and end the process with them.
bool HandlerStillOurs() {
  struct sigaction current {};
  return sigaction(SIGSEGV, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) != 0 &&
         current.sa_sigaction == OnFault;
}

// The range becomes writable and unwatched, also where a failed change made part of it
// read-only. Counts a write, so that the count the caller gets never matches again and it
// compares the memory instead.
std::uint64_t Unwatched(Slot& slot) {
  slot.read_only.store(false);
  slot.opened.store(0);
  Protect(slot, PROT_READ | PROT_WRITE);
  return slot.writes.fetch_add(1);
}

}  // namespace

std::unique_ptr<WatchedMemory> WatchedMemory::Create(std::size_t bytes) {
  // A sanitizer that keeps SIGSEGV to itself (ASan's handle_segv=2) lets the install
  // succeed without installing anything.
  static const bool handler_installed = InstallHandler() && HandlerStillOurs();
  if (!handler_installed || bytes == 0) return nullptr;
  for (int index = 0; index < kSlots; ++index) {
    Slot& slot = g_slots[index];
    bool free = false;
    if (!slot.in_use.compare_exchange_strong(free, true)) continue;
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t mapped_bytes = (bytes + page - 1) / page * page;
    void* data =
        mmap(nullptr, mapped_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) {
      slot.in_use.store(false);
      return nullptr;
    }
    {
      SlotLock lock(slot);
      slot.read_only.store(false);
      slot.opened.store(0);
      const std::size_t chunk_pages = (mapped_bytes / page + kChunks - 1) / kChunks;
      slot.chunk_bytes.store(chunk_pages * page);
      slot.begin.store(reinterpret_cast<std::uintptr_t>(data));
      slot.end.store(reinterpret_cast<std::uintptr_t>(data) + mapped_bytes);
    }
    return std::unique_ptr<WatchedMemory>(
        new WatchedMemory(static_cast<std::uint8_t*>(data), mapped_bytes, index));
  }
  return nullptr;
}

WatchedMemory::WatchedMemory(std::uint8_t* data, std::size_t mapped_bytes, int slot)
    : data_(data), mapped_bytes_(mapped_bytes), slot_(slot) {}

WatchedMemory::~WatchedMemory() {
  Slot& slot = g_slots[slot_];
  {
    SlotLock lock(slot);
    slot.begin.store(0);
    slot.end.store(0);
    slot.read_only.store(false);
  }
  munmap(data_, mapped_bytes_);
  slot.in_use.store(false);
}

std::uint64_t WatchedMemory::Watch() {
  std::optional<ByteRange> ignored;
  return Watch(0, &ignored);
}

std::uint64_t WatchedMemory::Watch(std::uint64_t since, std::optional<ByteRange>* written) {
  Slot& slot = g_slots[slot_];
  SlotLock lock(slot);
  written->reset();
  if (!HandlerStillOurs()) return Unwatched(slot);
  const std::uint64_t opened = slot.opened.exchange(0);
  if (slot.read_only.load()) {
    // Only the chunks written since the latest watch are open.
    if (ProtectOpened(slot, opened) != 0) return Unwatched(slot);
    if (since == slot.watched_at.load()) *written = OpenedBytes(slot, opened);
  } else {
    if (Protect(slot, PROT_READ) != 0) return Unwatched(slot);
    slot.read_only.store(true);
  }
  slot.watched_at.store(slot.writes.load());
  return slot.watched_at.load();
}

std::uint64_t WatchedMemory::Writes() const { return g_slots[slot_].writes.load(); }
