#pragma once
// The factory side's keys for a panel started with `--keys-from path()`: a FIFO the test writes
// demo keys into when it chooses (a seat without a keyboard gives the panel none).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

class KeyFeed {
 public:
  explicit KeyFeed(std::string path) : path_(std::move(path)) {
    EXPECT_EQ(mkfifo(path_.c_str(), 0600), 0) << path_ << ": " << std::strerror(errno);
    // Read and write, so writing never waits for the panel.
    fd_ = open(path_.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd_, 0) << path_ << ": " << std::strerror(errno);
  }
  ~KeyFeed() {
    if (fd_ >= 0) close(fd_);
  }
  KeyFeed(const KeyFeed&) = delete;
  KeyFeed& operator=(const KeyFeed&) = delete;

  const std::string& path() const { return path_; }
  // A demo key, which the simulated box delivers as its key code.
  void Press(char key) const { ASSERT_EQ(write(fd_, &key, 1), 1) << std::strerror(errno); }

 private:
  std::string path_;
  int fd_ = -1;
};
