#include "platform/watched_memory.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

// More than the app ever keeps alive; past it, memory is simply not watched.
constexpr int kSlots = 64;

// One watched range, reachable from the fault handler without locks or allocation. `busy`
// keeps a change of protection together with the flag that describes it, against the handler
// running on another thread at the same moment.
struct Slot {
  std::atomic<bool> in_use{false};
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<std::uint64_t> writes{0};
  std::atomic<bool> read_only{false};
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

int Protect(const Slot& slot, int protection) {
  const std::uintptr_t begin = slot.begin.load();
  return mprotect(reinterpret_cast<void*>(begin), slot.end.load() - begin, protection);
}

// A fault that is not ours goes where it would have gone without us.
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
  // The faulting access repeats on return and ends the process the default way.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigaction(signal_number, &default_action, nullptr);
}

void OnFault(int signal_number, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (Slot& slot : g_slots) {
    if (address < slot.begin.load() || address >= slot.end.load()) continue;
    const int saved_errno = errno;
    SlotLock lock(slot);
    // Another thread's write may have opened the pages already; then the access just repeats.
    if (slot.read_only.load()) {
      slot.writes.fetch_add(1);
      Protect(slot, PROT_READ | PROT_WRITE);
      slot.read_only.store(false);
    }
    errno = saved_errno;
    return;
  }
  PassOn(signal_number, info, context);
}

bool InstallHandler() {
  struct sigaction action {};
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  sigemptyset(&action.sa_mask);
  return sigaction(SIGSEGV, &action, &g_previous_handler) == 0;
}

}  // namespace

std::unique_ptr<WatchedMemory> WatchedMemory::Create(std::size_t bytes) {
  static const bool handler_installed = InstallHandler();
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
  Slot& slot = g_slots[slot_];
  SlotLock lock(slot);
  if (!slot.read_only.load()) {
    if (Protect(slot, PROT_READ) != 0) {
      // Not watched: count a write now, so that what this returns never matches again.
      return slot.writes.fetch_add(1);
    }
    slot.read_only.store(true);
  }
  return slot.writes.load();
}

std::uint64_t WatchedMemory::Writes() const { return g_slots[slot_].writes.load(); }
