#include "tests/support/installation.h"

#include <stdlib.h>

#include <cerrno>
#include <system_error>

#include "tests/support/files.h"

namespace testing_support {

namespace fs = std::filesystem;

Installation::Installation(const std::string& name) {
  std::string pattern = (fs::temp_directory_path() / "portico-installation-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  root_ = pattern;
  dir_ = root_ / name;
  fs::copy(fs::path(PORTICO_EXAMPLES) / name, dir_, fs::copy_options::recursive);
}

Installation::~Installation() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

bool Installation::Exists(const std::string& relative) const {
  return fs::exists(Path(relative));
}

std::string Installation::Read(const std::string& relative) const {
  return Exists(relative) ? ReadFile(Path(relative)) : "";
}

void Installation::Write(const std::string& relative, std::string_view bytes) const {
  WriteFile(Path(relative), bytes);
}

void Installation::Patch(const std::string& relative, size_t offset, std::string_view bytes) const {
  std::string data = Read(relative);
  data.replace(offset, bytes.size(), bytes);
  Write(relative, data);
}

}  // namespace testing_support
