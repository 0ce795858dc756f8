// Output to the caller and the console. Every text goes to the console and,
// unless the door runs locally (BaudRate 1), to the caller through the
// serial driver. Every remote write checks the carrier first and returns
// only when the transmit ring is empty. A lost carrier is reported on the
// console and closes the door.
//
// The caller's terminal keeps its colour, so SendColour sends a colour's
// sequence only when it is not the one the terminal last got. Whatever may
// change the terminal's colour behind its back forgets that: a text with an
// escape sequence in it sent by SendRemote or printed (ANSI music, a
// cursor move, the screen clear), and a display file.
#ifndef PORTICO_KIT_SERVICES_OUTPUT_H_
#define PORTICO_KIT_SERVICES_OUTPUT_H_

#include <string>

namespace kit {

bool CarrierPresent();
void SendRemote(const std::string& text);
void WaitTransmitEmpty();
void EchoText(const std::string& text);
void NewLines(int count);
void RingCallerBell();
// Sets the console colour and returns the ANSI sequence for the caller
// (empty without ANSI, or for -5, which keeps the colours).
std::string ColourSequence(int colour);
// Sets the colour on both sides: ColourSequence, sent to the caller unless
// the terminal already shows it.
void SendColour(int colour);
// The caller's terminal may show another colour now: the next SendColour
// sends its sequence.
void ForgetCallerColour();
// The switches of the main print, typed so that the kit's own calls cannot
// swap them.
enum class Bell { kNone, kRing };
enum class LineEnd { kNone, kNewLine };
// The main print: colour, text, optional bell and line end, on both sides,
// with the time check.
void Print(const std::string& text, Bell bell, LineEnd end, int colour);
// The same with the door author's flags (Yes and No): exactly 1 for yes.
void PrintColour(const std::string& text, int bell, int newline, int colour);
void CentreNext(std::string& text);
void EraseLine();
void ClearScreen();

}  // namespace kit

#endif  // PORTICO_KIT_SERVICES_OUTPUT_H_
