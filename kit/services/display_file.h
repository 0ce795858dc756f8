// Prepared screens: a text or ANSI file shown to the caller and the console,
// with the graphics variant, "More" prompts and the space-bar stop.
#ifndef PORTICO_KIT_SERVICES_DISPLAY_FILE_H_
#define PORTICO_KIT_SERVICES_DISPLAY_FILE_H_

#include <string>

namespace kit {

void DisplayFile(const std::string& base_name, int graphics, int pause, int press_key);

}  // namespace kit

#endif  // PORTICO_KIT_SERVICES_DISPLAY_FILE_H_
