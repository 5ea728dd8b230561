/*
 * Waits on a key file and a stop event together, and passes each byte read to HandleDemoKey on a
 * thread of its own. The constructor starts that thread only once both descriptors are open, so a
 * joinable thread_ stands for success. The destructor signals the event and joins before the
 * descriptors go away.
 */
#include "demo/demo_key_feed.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

DemoKeyFeed::DemoKeyFeed(const std::string& path, sim::SimulatedBox* box, const StandIns& stand_ins,
                         std::string* error)
    : box_(box), stand_ins_(stand_ins) {
  // Read and write: a FIFO opened so never reaches its end when a writer closes it, and the
  // open does not wait for a writer.
  file_ = UniqueFd(open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  stop_ = UniqueFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!file_.valid() || !stop_.valid()) {
    *error = "cannot read demo keys from " + path + ": " + std::strerror(errno);
    return;
  }
  thread_ = std::thread([this] { Run(); });
}

DemoKeyFeed::~DemoKeyFeed() {
  if (!thread_.joinable()) return;
  const std::uint64_t one = 1;
  // An eventfd accepts no write shorter than eight bytes, hence the 64-bit value.
  if (write(stop_.get(), &one, sizeof one) != sizeof one) {
    std::fprintf(stderr, "panel: cannot stop the demo key feed: %s\n", std::strerror(errno));
  }
  thread_.join();
}

void DemoKeyFeed::Run() {
  pollfd waits[] = {{file_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
  for (;;) {
    if (poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "panel: the demo key feed cannot wait: %s\n", std::strerror(errno));
      return;
    }
    // Looked at before the file, so a stop wins over keys still waiting, which are dropped.
    if (waits[1].revents != 0) return;
    char keys[64];
    const ssize_t count = read(file_.get(), keys, sizeof keys);
    if (count == 0) return;  // a plain file's end
    if (count < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      std::fprintf(stderr, "panel: the demo key feed cannot read: %s\n", std::strerror(errno));
      return;
    }
    // Bytes that are no demo key, such as a newline, have no effect.
    for (ssize_t i = 0; i < count; ++i) HandleDemoKey(box_, stand_ins_, keys[i], false);
  }
}
