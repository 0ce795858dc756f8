/*
 * Makes a fresh host directory for a test and removes the whole tree in the destructor; the path
 * helpers join relative names to it and use the shared file functions. MapDrive points a drive of
 * the global machine at a host directory, and ErrorOf turns a thrown DosError into its number.
 */
#include "tests/support/dos_files.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/dos/dos.h"
#include "platform/errors.h"
#include "platform/machine.h"
#include "tests/support/files.h"

namespace testing_support {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "portico-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `pattern` holds the real path afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string TempDir::Host(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

std::string TempDir::Write(std::string_view relative, std::string_view contents) {
  const std::string file = Host(relative);
  WriteFile(file, contents);
  return file;
}

std::string TempDir::Read(std::string_view relative) const {
  return ReadFile(Host(relative));
}

bool TempDir::Exists(std::string_view relative) const {
  return fs::exists(Host(relative));
}

void TempDir::MakeDir(std::string_view relative) {
  fs::create_directories(Host(relative));
}

int ErrorOf(const std::function<void()>& call) {
  try {
    // Exceptions other than DosError pass through to the test.
    call();
  } catch (const platform::DosError& e) {
    return e.number;
  }
  return 0;
}

void MapDrive(char letter, const std::string& host_directory) {
  // Entries count from 'A', so 'C' is entry 2; the letter must be upper case.
  platform::TheMachine().dos().settings().drives[letter - 'A'] = host_directory;
}

ScopedCurrentDir::ScopedCurrentDir(const std::string& directory)
    : previous_(fs::current_path().string()) {
  fs::current_path(directory);
}

ScopedCurrentDir::~ScopedCurrentDir() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}

}  // namespace testing_support
