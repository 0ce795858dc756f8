// Key and line input, and the door's supervision loop: while it waits,
// InputLine runs the time warnings, the keyboard limit, the status bar, the
// sysop's keys and the chat, and notices a lost carrier.
#ifndef PORTICO_KIT_SERVICES_INPUT_H_
#define PORTICO_KIT_SERVICES_INPUT_H_

#include <string>

namespace kit {

// How the answer is taken; the numbers are the modes a door passes.
enum class InputMode {
  kOnPromptLine = 0,  // input on the prompt's line
  kBelowPrompt = 1,   // a line end after the prompt
  kChat = 5,          // the sysop chat at once, no prompt
};

// Maximum length 0 no limit, n > 0 at most n, -1 one key.
void InputLine(const std::string& prompt, InputMode mode, int max_length, int colour);
// The same with the mode as its number: 1 and 5 as above, any other number
// on the prompt's line.
void InputLine(const std::string& prompt, int mode, int max_length, int colour);
void ReadLocalKey(int& got_key, std::string& key);
void RemoteKeyCount(int& count);
void ReadRemoteKey(std::string& key);
void RubOut(std::string& buffer);

}  // namespace kit

#endif  // PORTICO_KIT_SERVICES_INPUT_H_
