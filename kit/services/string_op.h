// The kit's keyword string operations: OpKeyword and OpText in DoorState in,
// OpResult (and for the prompts InputText) out.
#ifndef PORTICO_KIT_SERVICES_STRING_OP_H_
#define PORTICO_KIT_SERVICES_STRING_OP_H_

#include <string>
#include <string_view>

namespace kit {

void StringOp();

// The operations behind three keywords, called directly inside the kit (a
// door author's way in is StringOp and its fields):
// "EXIS": something (a file, a directory; wildcards match) has the DOS name.
bool NameExists(const std::string& dos_name);
// "MORE": the More prompt; the answer "Y", "N" or "C" (any other key counts
// as "Y"), also left in InputText.
std::string MorePrompt();
// "PRES": the press-a-key prompt.
void PressKeyPrompt();

void TrimBoth(std::string& text);
// The text up to its last character that is not a blank (" "); all blanks
// give "".
std::string WithoutTrailingBlanks(std::string_view text);
// The text with a-z made A-Z; every other byte, CP437 letters too, as it is.
std::string UpperCase(std::string text);

}  // namespace kit

#endif  // PORTICO_KIT_SERVICES_STRING_OP_H_
