#pragma once
// Memory that others write through a pointer they hold (a DIB section's pixels, which the app
// fills itself), with a cheap answer to "was it written since I last looked?". Reading all of
// it to find out costs more than the rest of a repaint, at every repaint of a still display.
//
// Watching makes the pages read-only; the first write after that into each chunk of the memory
// (a 64th of it, whole pages) faults once, is counted by a SIGSEGV handler, and goes ahead with
// that chunk writable again, so the watcher also learns where it was written and pays, at the
// next watch, only for the chunks written. Every other SIGSEGV (a
// fault anywhere else, a sent one, a watched write whose pages cannot be made writable) goes
// on to the handler that was installed before, or ends the process as it would have, with
// its core. When another handler has replaced ours, watching gives way to comparing; pages
// watched at the moment it was installed still fault into it once.
// Consequences for whoever works here: a debugger stops at those faults (in gdb:
// `handle SIGSEGV nostop noprint`), and a system call that writes into watched memory fails
// with EFAULT instead of faulting (nothing writes frames that way: they are drawn with stores).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

// Bytes first to end - 1 of the memory.
struct ByteRange {
  std::size_t first = 0;
  std::size_t end = 0;
};

class WatchedMemory {
 public:
  // Zeroed memory of at least `bytes`, or nullptr when it cannot be watched (every watch in
  // use, no memory, no handler): then keep ordinary memory and compare it.
  static std::unique_ptr<WatchedMemory> Create(std::size_t bytes);
  ~WatchedMemory();
  WatchedMemory(const WatchedMemory&) = delete;
  WatchedMemory& operator=(const WatchedMemory&) = delete;

  std::uint8_t* data() const { return data_; }
  // Starts watching, if it is not already, and returns the count of writes seen so far. Call
  // it before reading the memory: any write after it changes `Writes()`. Where it cannot
  // watch, `Writes()` already differs from what it returns.
  std::uint64_t Watch();
  // The same, and `written` gets the bytes written (whole chunks) since the Watch() that
  // returned `since`, or nothing when that was not the latest watch or the memory was not
  // watched since (then take all of it as written).
  std::uint64_t Watch(std::uint64_t since, std::optional<ByteRange>* written);
  // Still what `Watch()` returned: nothing was written since.
  std::uint64_t Writes() const;

 private:
  WatchedMemory(std::uint8_t* data, std::size_t mapped_bytes, int slot);

  std::uint8_t* data_;
  std::size_t mapped_bytes_;
  int slot_;
};
