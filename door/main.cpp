#include <cstdio>

#include "platform/errors.h"

int main(int, char**) {
  std::fputs("bellhop: not built yet\n", stderr);
  return 1;
}
