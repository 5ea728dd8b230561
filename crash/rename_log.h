#pragma once
// The renames this program makes, recorded on their way to the kernel (its own renameat2
// stands in front of the C library's): a FAT save replays the panel's renames with mtools.

#include <string>
#include <utility>
#include <vector>

namespace crash {

// Records while it lives (one at a time): each successful rename's two last names.
class RenameLog {
 public:
  RenameLog();
  ~RenameLog();
  RenameLog(const RenameLog&) = delete;
  RenameLog& operator=(const RenameLog&) = delete;

  const std::vector<std::pair<std::string, std::string>>& renames() const { return renames_; }
  void Add(std::string from, std::string to) {
    renames_.emplace_back(std::move(from), std::move(to));
  }

 private:
  std::vector<std::pair<std::string, std::string>> renames_;
};

}  // namespace crash
