// The page request dialogue: whether and why the caller wants to page the
// sysop, and the forced page offered to callers of a listed level when the
// hour is closed. Every question is an InputLine on the prompt's line, with
// the caller's minutes left in front of it; the sysop may chat (F10) at any
// of them, after which the question comes back with what was typed so far.
#ifndef PORTICO_DOOR_DIALOGUE_H_
#define PORTICO_DOOR_DIALOGUE_H_

#include <string>

namespace door {

// "(", MinutesLeft, " min. left) " on the current line, no line end.
void ShowTimeLeft();
// Sets `reason` to the caller's reason. A caller who does not want to page,
// or gives no reason, is logged and the door closes: then it never returns.
void AskForPage(std::string& reason);
// Shows "PAGENOW" and asks; `hour_flag` becomes the first character of the
// answer (upper case), empty for an empty answer.
void OfferForcedPage(std::string& hour_flag);

}  // namespace door

#endif  // PORTICO_DOOR_DIALOGUE_H_
