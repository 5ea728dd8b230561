#pragma once
// The journal's lines kept in memory: give file() to host::Options::journal. It must outlive
// the platform that writes to it.

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

class JournalCapture {
 public:
  JournalCapture() : file_(open_memstream(&buffer_, &size_)) {}
  ~JournalCapture() {
    std::fclose(file_);
    std::free(buffer_);
  }
  JournalCapture(const JournalCapture&) = delete;
  JournalCapture& operator=(const JournalCapture&) = delete;

  std::FILE* file() const { return file_; }

  // Every line written so far, without its line end.
  std::vector<std::string> Lines() {
    std::fflush(file_);
    std::vector<std::string> lines;
    std::istringstream text(std::string(buffer_, size_));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

 private:
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};
