// Output to the caller and the console. Every text goes to the console and,
// unless the door runs locally (BaudRate 1), to the caller through the
// serial driver, byte for byte. Every remote write checks the carrier first
// and returns only when the transmit ring is empty. A lost carrier is
// reported on the console and closes the door.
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
// The main print: colour, text, optional bell and line end, on both sides,
// with the time check. Flags are exactly 1 for yes.
void PrintColour(const std::string& text, int bell, int newline, int colour);
void CentreNext(std::string& text);
void EraseLine();
void ClearScreen();

}  // namespace kit

#endif  // PORTICO_KIT_SERVICES_OUTPUT_H_
