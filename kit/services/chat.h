// The sysop chat: a mode of InputLine, in which both sides type freely,
// each in its own colour on both screens (the sysop light green, the caller
// light cyan), until the sysop presses Esc. InputLine enters it on F10 or
// at once in mode 5 and keeps the state below. The caller's clock stops
// while the sysop chats (no warning, no time-up), and the chat's whole
// minutes are credited when it ends, however it ends.
#ifndef PORTICO_KIT_SERVICES_CHAT_H_
#define PORTICO_KIT_SERVICES_CHAT_H_

#include <cstdint>
#include <string>

namespace kit {

// What one InputLine keeps while it chats.
struct ChatState {
  bool chatting = false;
  int saved_max_length = 0;
  std::string saved_text;  // InputText when the chat started
};

// The start notice and greeting; the caller's clock stops. The answer being typed is set aside (and
// its length limit lifted) until the chat ends; each chat line starts
// empty.
void StartChat(ChatState& chat, int& max_length);
// The end notice, the credit, and the answer put back.
void EndChat(ChatState& chat, int& max_length);
// A chat line that has reached console column 80 goes on on a new line.
void WrapChatLine();
// The typist's colour before each echoed chat character, on both sides.
void ChatColour(bool from_sysop);
// The end of a chat for the caller's clock: it runs again from where it
// stopped, and the chat's whole minutes are added to CreditMinutes (which
// the BBS adds to the caller's time where it keeps the time itself). A
// clock that runs is left alone.
void CreditChatTime();

}  // namespace kit

#endif  // PORTICO_KIT_SERVICES_CHAT_H_
