// The argv or envp that execve takes for a list of texts: pointers into the
// texts, then a null. The texts must outlive the result.
#ifndef PORTICO_TESTS_SUPPORT_EXEC_ARGS_H_
#define PORTICO_TESTS_SUPPORT_EXEC_ARGS_H_

#include <string>
#include <vector>

namespace testing_support {

inline std::vector<char*> ExecPointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts)
    pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace testing_support

#endif  // PORTICO_TESTS_SUPPORT_EXEC_ARGS_H_
