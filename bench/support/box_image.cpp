#include "support/box_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>

#include "sim/simulated_box.h"

namespace {

constexpr std::size_t kSector = kSectorSize;
constexpr std::size_t kMailboxOffset = sim::kMailboxSector * kSector;
constexpr std::size_t kFrameBytes = sim::kFrameSectorCount * kSector;
constexpr std::size_t kImageBytes = 1024 * kSector;
constexpr std::size_t kPageDataFlagByte = 505;
constexpr std::size_t kKeyCodeByte = 506;
// Bytes of a page row that the mirror shows (page 3, left half), flipped to change it.
constexpr std::size_t kFlippedRowOffset = 2 * kSector;
constexpr std::size_t kFlippedFirst = 10;
constexpr std::size_t kFlippedLast = 30;
// Memory alignment for direct writes.
constexpr std::size_t kDirectAlignment = 4096;
// How soon the box notices a command packet written over its mailbox.
constexpr auto kMailboxCheck = std::chrono::milliseconds(5);

// The simulated unit's display as it is at start, as ten frame sectors.
std::vector<std::uint8_t> UnitFrame() {
  sim::SimulatedBox box(sim::SimulatedBox::Options{}, [] { return std::int64_t{0}; });
  std::vector<std::uint8_t> frame(kFrameBytes);
  std::uint32_t moved = 0;
  box.Open();
  box.Read(sim::kMailboxSector, sim::kFrameSectorCount, frame, &moved);
  return frame;
}

}  // namespace

BoxImage::BoxImage(std::string path) : path_(std::move(path)), frame_(UnitFrame()) {
  std::vector<std::uint8_t> image(kImageBytes, 0);
  sim::SimulatedBox::Options version_2;
  version_2.version = 2;
  sim::SimulatedBox box(version_2, [] { return std::int64_t{0}; });
  std::uint32_t moved = 0;
  box.Open();
  box.Read(sim::kSignatureSector, 1,
           std::span(image).subspan(sim::kSignatureSector * kSector, kSector), &moved);
  const int fd = open(path_.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0 || write(fd, image.data(), image.size()) != static_cast<ssize_t>(image.size())) {
    std::perror(path_.c_str());
  }
  if (fd >= 0) close(fd);
  {
    std::lock_guard lock(mutex_);
    Write(MailboxLocked());
  }
  thread_ = std::thread([this] { Run(); });
}

BoxImage::~BoxImage() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
  std::filesystem::remove(path_);
}

void BoxImage::SetKey(std::uint8_t code) {
  std::lock_guard lock(mutex_);
  key_ = code;
  Write(MailboxLocked());
}

void BoxImage::SetChanging(bool changing, int period_ms) {
  std::lock_guard lock(mutex_);
  changing_ = changing;
  period_ms_ = period_ms;
  Write(MailboxLocked());
}

std::vector<std::uint8_t> BoxImage::MailboxLocked() const {
  std::vector<std::uint8_t> sectors = frame_;
  if (flipped_) {
    for (std::size_t i = kFlippedFirst; i <= kFlippedLast; ++i) {
      sectors[kFlippedRowOffset + i] ^= 0xFF;
    }
  }
  sectors[kPageDataFlagByte] = changing_ ? 1 : 0;
  sectors[kKeyCodeByte] = key_;
  return sectors;
}

// Past the page cache where the file system allows it, as a real box changes its sectors behind
// the computer's back: a buffered write leaves dirty pages, and each direct read of the panel
// would first wait for them to be written back, which no real box costs.
void BoxImage::Write(const std::vector<std::uint8_t>& sectors) const {
  // aligned_alloc takes whole multiples of the alignment only.
  const std::size_t allocated =
      (sectors.size() + kDirectAlignment - 1) / kDirectAlignment * kDirectAlignment;
  const std::unique_ptr<std::uint8_t, decltype(&std::free)> aligned(
      static_cast<std::uint8_t*>(std::aligned_alloc(kDirectAlignment, allocated)), &std::free);
  std::copy(sectors.begin(), sectors.end(), aligned.get());
  for (const int flags : {O_WRONLY | O_DIRECT | O_CLOEXEC, O_WRONLY | O_CLOEXEC}) {
    const int fd = open(path_.c_str(), flags);
    if (fd < 0) continue;
    const ssize_t written =
        pwrite(fd, aligned.get(), sectors.size(), static_cast<off_t>(kMailboxOffset));
    close(fd);
    if (written == static_cast<ssize_t>(sectors.size())) return;
  }
}

void BoxImage::Run() {
  using Clock = std::chrono::steady_clock;
  Clock::time_point next_flip = Clock::now();
  std::vector<std::uint8_t> mailbox(kSector);
  std::unique_lock lock(mutex_);
  while (!stop_) {
    wake_.wait_for(lock, kMailboxCheck);
    bool rewrite = false;
    if (changing_ && Clock::now() >= next_flip) {
      flipped_ = !flipped_;
      next_flip = Clock::now() + std::chrono::milliseconds(period_ms_);
      rewrite = true;
    }
    const std::vector<std::uint8_t> expected = MailboxLocked();
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      // A command packet written there by the panel: the box takes it and answers.
      if (pread(fd, mailbox.data(), kSector, static_cast<off_t>(kMailboxOffset)) ==
              static_cast<ssize_t>(kSector) &&
          !std::equal(mailbox.begin(), mailbox.end(), expected.begin())) {
        rewrite = true;
      }
      close(fd);
    }
    if (rewrite) Write(expected);
  }
}
