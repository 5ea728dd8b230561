#pragma once
// A plain file standing in for the interface box's block device, kept as a box keeps its
// mailbox: the signature sector, the factory unit's display as page rows in the ten frame
// sectors, a key code while one is pressed, and the page-data flag while the display changes.
// When the panel writes a command packet over the mailbox sector, the box puts its own
// content back, as the real box answers in its mailbox.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class BoxImage {
 public:
  explicit BoxImage(std::string path);
  ~BoxImage();  // removes the file
  BoxImage(const BoxImage&) = delete;
  BoxImage& operator=(const BoxImage&) = delete;

  const std::string& path() const { return path_; }
  // The key code shows in every mailbox read until SetKey(0).
  void SetKey(std::uint8_t code);
  // While changing, a part of the display flips every `period_ms`, with the page-data flag set.
  void SetChanging(bool changing, int period_ms = 60);

 private:
  void Run();
  // The mailbox and frame sectors as the box shows them now; call with `mutex_` held.
  std::vector<std::uint8_t> MailboxLocked() const;
  void Write(const std::vector<std::uint8_t>& sectors) const;

  const std::string path_;
  std::vector<std::uint8_t> frame_;  // the ten frame sectors of the unit's display
  std::mutex mutex_;
  std::condition_variable wake_;
  std::uint8_t key_ = 0;
  bool changing_ = false;
  int period_ms_ = 60;
  bool flipped_ = false;
  bool stop_ = false;
  std::thread thread_;
};
