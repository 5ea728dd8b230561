#pragma once
// The calls of this test program that force data to storage or rename a file, recorded on
// their way to the kernel: this program's own fsync and renameat2 stand in front of the C
// library's, so whatever the code under test does to reach the storage is seen, in order,
// and so is ftruncate, which empties a file.

#include <string>
#include <vector>

// Records while it lives (one at a time). Each call is one line: "fsync NAME" with the last
// name of the file or folder forced, "truncate NAME" for a file emptied, "rename FROM TO"
// with the two last names.
class StorageCallRecording {
 public:
  StorageCallRecording();
  ~StorageCallRecording();
  StorageCallRecording(const StorageCallRecording&) = delete;
  StorageCallRecording& operator=(const StorageCallRecording&) = delete;

  const std::vector<std::string>& calls() const { return calls_; }
  void Add(std::string call) { calls_.push_back(std::move(call)); }

 private:
  std::vector<std::string> calls_;
};
