// A copy of one of the sample installations (examples/<name>) in a fresh
// temporary directory, removed with everything in it when the object goes:
// what the tests that run the real programs start them in.
#ifndef PORTICO_TESTS_SUPPORT_INSTALLATION_H_
#define PORTICO_TESTS_SUPPORT_INSTALLATION_H_

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace testing_support {

class Installation {
 public:
  explicit Installation(const std::string& name);
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  // The copy's own directory, <temporary directory>/<name>.
  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path Path(const std::string& relative) const { return dir_ / relative; }
  bool Exists(const std::string& relative) const;
  // A file's bytes; "" when it is not there.
  std::string Read(const std::string& relative) const;
  void Write(const std::string& relative, std::string_view bytes) const;
  // Changes bytes of a file in place.
  void Patch(const std::string& relative, size_t offset, std::string_view bytes) const;

 private:
  std::filesystem::path root_;
  std::filesystem::path dir_;
};

}  // namespace testing_support

#endif  // PORTICO_TESTS_SUPPORT_INSTALLATION_H_
