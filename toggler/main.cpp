#include <cstdio>

int main() {
  std::fputs("toggler: not built yet\n", stderr);
  return 1;
}
