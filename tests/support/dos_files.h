// A temporary directory for tests of DOS files, removed with everything in
// it when the test ends, and the machine's drive C mapped onto it; and the
// error number a DOS call fails with.
#ifndef PORTICO_TESTS_SUPPORT_DOS_FILES_H_
#define PORTICO_TESTS_SUPPORT_DOS_FILES_H_

#include <functional>
#include <string>
#include <string_view>

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The host path of a name relative to the directory ('/' separated).
  std::string Host(std::string_view relative) const;
  // Writes a file (its directories made as needed); returns its host path.
  std::string Write(std::string_view relative, std::string_view contents);
  std::string Read(std::string_view relative) const;
  bool Exists(std::string_view relative) const;
  void MakeDir(std::string_view relative);

 private:
  std::string path_;
};

// Maps drive `letter` of TheMachine() to `host_directory`.
void MapDrive(char letter, const std::string& host_directory);

// The DosError number `call` throws; 0 when it returns.
int ErrorOf(const std::function<void()>& call);

// Changes the current directory for a scope.
class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const std::string& directory);
  ~ScopedCurrentDir();
  ScopedCurrentDir(const ScopedCurrentDir&) = delete;
  ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

 private:
  std::string previous_;
};

}  // namespace testing_support

#endif  // PORTICO_TESTS_SUPPORT_DOS_FILES_H_
