// TEMPORARY: the kit start-up, users-file and start-up message calls of
// branch `startup`, declared as that branch declares them in
// kit/startup/kit_startup.h, users_file.h and startup_message.h. Removed,
// and the includes pointed at those headers, when it is merged.
#ifndef PORTICO_DOOR_PENDING_KIT_H_
#define PORTICO_DOOR_PENDING_KIT_H_

#include <string>

#include "platform/runtime/text_reader.h"

namespace kit {

void KitStartup(const std::string& command_tail);
platform::TextReader& ConfigFile();
const std::string& ConfigFileName();
void CloseConfigFile();

void ReadUserRecord(int& status);

void StartupMessage(const std::string& text, int foreground, int background);
[[noreturn]] void FailStartup(const std::string& text);

}  // namespace kit

#endif  // PORTICO_DOOR_PENDING_KIT_H_
