/*
 * Makes a uniquely named directory with mkdtemp and deletes it recursively on destruction.
 */
#include "support/temp_directory.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

TempDirectory::TempDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "panel-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDirectory::~TempDirectory() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing.
  std::filesystem::remove_all(path_, ignored);
}
