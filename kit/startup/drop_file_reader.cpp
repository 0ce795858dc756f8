#include "kit/startup/drop_file_reader.h"

#include <cstring>
#include <vector>

#include "kit/services/string_op.h"
#include "kit/startup/kit_startup.h"
#include "kit/startup/startup_message.h"
#include "platform/dos/file.h"
#include "platform/dos/file_replacement.h"
#include "platform/dos/names.h"
#include "platform/errors.h"
#include "platform/runtime/text_reader.h"

namespace kit {
namespace {

const std::string& DropFilePath() {
  return TheDoorState().DropFilePath;
}

// A drop file that is there but cannot be read: a directory, no
// permission, a drive that is not mapped.
[[noreturn]] void CannotRead(const platform::DosError& error) {
  std::string text = "Could not read ( " + ShownName(DropFilePath()) + " )!";
  if (!error.detail.empty()) text += " " + ShownName(error.detail, kShownDetailLength);
  FailStartup(text);
}

}  // namespace

platform::PageBellChoice PageBellDefault() {
  platform::PageBellChoice choice = platform::PageBellChoice::kAuto;
  std::string bad;
  if (!platform::HostPageBellChoice(choice, bad)) {
    FailStartup("PORTICO_PAGE_BELL: bad value \"" + bad + "\": use on, off or auto");
  }
  return choice;
}

void ApplyPageBellDefault(DoorState& s) {
  const platform::PageBellChoice choice = PageBellDefault();
  s.PageBell = choice == platform::PageBellChoice::kOn ? -1 : 0;
  s.PageBellFollowsListeners = choice == platform::PageBellChoice::kAuto;
}

void BeginDropFileRead() {
  PageBellDefault();  // a bad value is reported for every kind, used or not
  DoorState& s = TheDoorState();
  s.DataBits = 8;
  s.SysopName = s.SysopFirstName + " " + s.SysopLastName;
  platform::DosPath drop_file;
  try {
    drop_file = platform::ResolveDosName(s.DropFilePath);
  } catch (const platform::DosError&) {
    // A bad name or a missing directory: nothing is there.
  }
  if (!drop_file.exists) FailStartup("Could not find ( " + ShownName(s.DropFilePath) + " )!");
  // A write-back killed part way (SIGKILL, a power cut) may have left its
  // temporary copy, the caller's password in it, beside the file.
  platform::RemoveStaleReplacementsAt(drop_file);
}

void FinishDropFileRead() {
  DoorState& s = TheDoorState();
  if (!LocalMode()) OpenCallerPort();
  ComputeLogoffMinute();
  DecideCallerIsSysop();
  s.LocalPrintOff = 0;
  s.LastColour = 7;
}

std::vector<TextValue> ReadTextDropFile(const TextFormat& format) {
  std::vector<TextValue> values;
  int line = 1;
  try {
    platform::DosFile file(DropFilePath(), platform::OpenMode::kInput);
    platform::WithoutByteOrderMark source(file);
    platform::TextReader in(source);
    try {
      TakeValues(in, format, values);
    } catch (const platform::DosError&) {
      line = in.LineNumber();
      throw;
    }
  } catch (const platform::DosError& error) {
    if (error.number != platform::kInputPastEnd) CannotRead(error);
    FailStartup("Drop file ( " + ShownName(DropFilePath()) + " ) ends before line " +
                std::to_string(line) + "!");
  }
  // Stored once the whole file is read, so a short file changes nothing.
  DoorState& s = TheDoorState();
  for (size_t i = 0; i < format.fields.size(); ++i)
    format.fields[i].read(s, values[i]);
  return values;
}

PcboardRecord ReadDropFileRecord() {
  PcboardRecord record{};
  size_t got = 0;
  try {
    platform::DosFile file(DropFilePath(), platform::OpenMode::kInput);
    got = file.ReadFully(record.data(), record.size());
  } catch (const platform::DosError& error) {
    CannotRead(error);
  }
  if (got < record.size()) {
    FailStartup("Drop file ( " + ShownName(DropFilePath()) + " ) is shorter than its record of " +
                std::to_string(record.size()) + " bytes!");
  }
  return record;
}

}  // namespace kit
