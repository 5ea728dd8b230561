/*
 * Counts segmentation faults and unlocks the page behind each one, so the faulting instruction
 * succeeds when it runs again after the handler returns. The count is global and restarts with
 * each object, so use one at a time.
 */
#include "support/foreign_segv_handler.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace {

std::atomic<int> g_faults{0};

void OnForeignFault(int, siginfo_t* info, void*) {
  g_faults.fetch_add(1);
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  // mprotect needs a page boundary: with 4096-byte pages, 0x12345 becomes 0x12000.
  const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(info->si_addr) & ~(page - 1);
  mprotect(reinterpret_cast<void*>(address), page, PROT_READ | PROT_WRITE);
}

}  // namespace

ForeignSegvHandler::ForeignSegvHandler() {
  g_faults.store(0);
  struct sigaction action {};
  action.sa_sigaction = OnForeignFault;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, &replaced_);
}

ForeignSegvHandler::~ForeignSegvHandler() { sigaction(SIGSEGV, &replaced_, nullptr); }

int ForeignSegvHandler::faults() const { return g_faults.load(); }
