// A host file's bytes, a file written with exactly the bytes given, and a
// file's lines: the one way the tests and benchmarks read and write files
// of their own.
#ifndef PORTICO_TESTS_SUPPORT_FILES_H_
#define PORTICO_TESTS_SUPPORT_FILES_H_

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// "" when the file cannot be read.
std::string ReadFile(const std::filesystem::path& path);
// Its directories are made as needed; the file is made anew.
void WriteFile(const std::filesystem::path& path, std::string_view bytes);
// A file's lines without their ends (CR LF or LF).
std::vector<std::string> Lines(const std::string& bytes);

}  // namespace testing_support

#endif  // PORTICO_TESTS_SUPPORT_FILES_H_
