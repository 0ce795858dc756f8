#include "platform/bios/bios.h"

namespace platform {

std::string Keyboard::Pop() {
  if (keys_.empty()) return {};
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

Bios::Bios(Machine&) {}

void Bios::ConsoleOut(uint8_t) {}

}  // namespace platform
