// The kit's keyword string operations: OpKeyword and OpText in DoorState in,
// OpResult (and for the prompts InputText) out.
#ifndef PORTICO_KIT_SERVICES_STRING_OP_H_
#define PORTICO_KIT_SERVICES_STRING_OP_H_

#include <string>
#include <string_view>

namespace kit {

void StringOp();
void TrimBoth(std::string& text);
// The text up to its last character that is not a blank (" "); all blanks
// give "".
std::string WithoutTrailingBlanks(std::string_view text);
// The text with a-z made A-Z; every other byte, CP437 letters too, as it is.
std::string UpperCase(std::string text);

}  // namespace kit

#endif  // PORTICO_KIT_SERVICES_STRING_OP_H_
