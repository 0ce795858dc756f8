#include "kit/extras/music.h"

#include <cmath>
#include <deque>
#include <optional>

#include "kit/services/output.h"
#include "kit/startup/door_state.h"
#include "platform/console.h"
#include "platform/machine.h"

namespace kit {
namespace {

// The twelve pitches of octave 3, the one that begins with middle C, in
// Hz; each octave up doubles them.
constexpr double kOctaveThree[12] = {
    261.63, 277.18, 293.66, 311.13, 329.63, 349.23,  // C C# D D# E F
    369.99, 392.00, 415.30, 440.00, 466.16, 493.88,  // F# G G# A A# B
};
constexpr int kMiddleOctave = 3;

// The semitone of each note letter A-G within its octave, from C.
constexpr int kLetterSemitone[7] = {9, 11, 0, 2, 4, 5, 7};

// The ranges the music language allows; a value outside is ignored.
constexpr int kHighestOctave = 6;
constexpr int kShortestLength = 64;
constexpr int kSlowestTempo = 32;
constexpr int kFastestTempo = 255;
constexpr int kHighestNote = 84;

// A whole note lasts four quarter notes; the tempo counts quarter notes a
// minute.
constexpr double kMicrosPerWholeAtOneBeat = 4 * 60 * 1e6;

// As many notes as the PC's background music buffer held: a background
// string waits while more are still to come.
constexpr size_t kBackgroundNotes = 32;

constexpr char kMusicEnd = '\x0c';

double FrequencyOf(int semitone_from_octave_zero) {
  const int octave = static_cast<int>(std::floor(semitone_from_octave_zero / 12.0));
  const int semitone = semitone_from_octave_zero - octave * 12;
  return kOctaveThree[semitone] * std::ldexp(1.0, octave - kMiddleOctave);
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

class MusicParser {
 public:
  MusicParser(std::string_view text, MusicSettings& settings) : text_(text), settings_(settings) {}

  std::vector<MusicNote> Parse();

 private:
  bool More() const { return at_ < text_.size(); }
  char Peek() const { return More() ? Upper(text_[at_]) : '\0'; }
  // The digits at the read position; nothing when there are none. Long
  // runs of digits are read whole but held at a value no range accepts.
  std::optional<int> Number();
  int Dots();
  // The note's time at `length` with `dots`, split into sound and silence
  // by the articulation; a pause is all silence.
  MusicNote Timed(double frequency, int length, int dots, bool pause) const;
  void Note(int semitone);
  void Mode();

  std::string_view text_;
  MusicSettings& settings_;
  size_t at_ = 0;
  std::vector<MusicNote> notes_;
};

std::optional<int> MusicParser::Number() {
  if (Peek() < '0' || Peek() > '9') return std::nullopt;
  int value = 0;
  while (Peek() >= '0' && Peek() <= '9') {
    value = std::min(value * 10 + (Peek() - '0'), 100000);
    ++at_;
  }
  return value;
}

int MusicParser::Dots() {
  int dots = 0;
  while (Peek() == '.') {
    ++dots;
    ++at_;
  }
  return dots;
}

MusicNote MusicParser::Timed(double frequency, int length, int dots, bool pause) const {
  const double micros = kMicrosPerWholeAtOneBeat / (length * settings_.tempo) * std::pow(1.5, dots);
  const auto total = static_cast<int64_t>(std::llround(micros));
  MusicNote note;
  note.frequency = frequency;
  note.sound_micros = pause ? 0 : total * settings_.sounding_eighths / 8;
  note.silence_micros = total - note.sound_micros;
  return note;
}

void MusicParser::Note(int semitone) {
  if (Peek() == '#' || Peek() == '+') {
    ++semitone;
    ++at_;
  } else if (Peek() == '-') {
    --semitone;
    ++at_;
  }
  int length = settings_.length;
  if (const auto n = Number(); n && *n >= 1 && *n <= kShortestLength) length = *n;
  const int dots = Dots();
  notes_.push_back(Timed(FrequencyOf(settings_.octave * 12 + semitone), length, dots, false));
}

void MusicParser::Mode() {
  switch (Peek()) {
    case 'F':
      settings_.background = false;
      break;
    case 'B':
      settings_.background = true;
      break;
    case 'N':
      settings_.sounding_eighths = 7;
      break;
    case 'L':
      settings_.sounding_eighths = 8;
      break;
    case 'S':
      settings_.sounding_eighths = 6;
      break;
    default:
      // An "M" of its own, such as the one that opens ANSI music.
      return;
  }
  ++at_;
}

std::vector<MusicNote> MusicParser::Parse() {
  while (More()) {
    const char c = Upper(text_[at_++]);
    if (c >= 'A' && c <= 'G') {
      Note(kLetterSemitone[c - 'A']);
      continue;
    }
    switch (c) {
      case 'N': {
        const auto n = Number();
        const int dots = Dots();
        if (!n || *n > kHighestNote) break;
        const bool rest = *n == 0;
        notes_.push_back(Timed(rest ? 0 : FrequencyOf(*n - 1), settings_.length, dots, rest));
        break;
      }
      case 'P': {
        const auto n = Number();
        const int dots = Dots();
        if (n && *n >= 1 && *n <= kShortestLength) notes_.push_back(Timed(0, *n, dots, true));
        break;
      }
      case 'O':
        if (const auto n = Number(); n && *n <= kHighestOctave) settings_.octave = *n;
        break;
      case '<':
        if (settings_.octave > 0) --settings_.octave;
        break;
      case '>':
        if (settings_.octave < kHighestOctave) ++settings_.octave;
        break;
      case 'L':
        if (const auto n = Number(); n && *n >= 1 && *n <= kShortestLength) settings_.length = *n;
        break;
      case 'T':
        if (const auto n = Number(); n && *n >= kSlowestTempo && *n <= kFastestTempo) {
          settings_.tempo = *n;
        }
        break;
      case 'M':
        Mode();
        break;
      default:
        break;
    }
  }
  return std::move(notes_);
}

// The console's speaker: the notes still to sound, each a beep at its
// start time, and when the last one ends. It lives with the machine, as a
// device on its bus, so the beeps come at their times while the program
// waits or goes on with other work.
class Speaker : public platform::Device {
 public:
  explicit Speaker(platform::Machine& machine) : machine_(machine) { machine_.AddDevice(this); }
  ~Speaker() override { machine_.RemoveDevice(this); }
  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;

  MusicSettings& settings() { return settings_; }

  void Queue(const std::vector<MusicNote>& notes) {
    int64_t at = std::max(machine_.Now(), end_);
    for (const MusicNote& note : notes) {
      if (note.frequency > 0 && note.sound_micros > 0) beeps_.push_back(at);
      at += note.sound_micros + note.silence_micros;
    }
    end_ = at;
  }
  bool Playing() const { return machine_.Now() < end_; }
  size_t Waiting() const { return beeps_.size(); }

  bool RunEvents(int64_t now) override {
    bool beeped = false;
    while (!beeps_.empty() && beeps_.front() <= now) {
      beeps_.pop_front();
      machine_.Beep();
      beeped = true;
    }
    return beeped;
  }
  int64_t NextDeadline(int64_t now) const override {
    if (!beeps_.empty()) return beeps_.front();
    return end_ > now ? end_ : platform::kNever;
  }

 private:
  platform::Machine& machine_;
  MusicSettings settings_;
  std::deque<int64_t> beeps_;
  int64_t end_ = 0;
};

bool SomeoneListens(platform::Machine& machine) {
  const platform::ConsoleFrontEnd* console = machine.console();
  return console != nullptr && !console->IsHeadless();
}

// Clears LocalPrintOff however the print ends, so that a door closed from
// inside it prints its closing on the console again.
class LocalPrintOffScope {
 public:
  LocalPrintOffScope() { TheDoorState().LocalPrintOff = 1; }
  ~LocalPrintOffScope() { TheDoorState().LocalPrintOff = 0; }
  LocalPrintOffScope(const LocalPrintOffScope&) = delete;
  LocalPrintOffScope& operator=(const LocalPrintOffScope&) = delete;
};

}  // namespace

std::vector<MusicNote> ParseMusic(std::string_view text, MusicSettings& settings) {
  return MusicParser(text, settings).Parse();
}

void PlayMusic(std::string_view text) {
  platform::Machine& machine = platform::TheMachine();
  if (!SomeoneListens(machine)) return;
  Speaker& speaker = machine.Resident<Speaker>();
  speaker.Queue(ParseMusic(text, speaker.settings()));
  if (speaker.settings().background) {
    while (speaker.Waiting() > kBackgroundNotes)
      machine.Idle();
  } else {
    while (speaker.Playing())
      machine.Idle();
  }
}

void SendAnsiMusic(const std::string& text, int flag) {
  const DoorState& s = TheDoorState();
  if (s.AnsiMode == 0 || text.empty() || flag != 1) return;
  {
    LocalPrintOffScope caller_only;
    Print("\x1b[" + text + kMusicEnd, Bell::kNone, LineEnd::kNone, -5);
  }
  if (s.PageBell == -1) PlayMusic(text);
}

}  // namespace kit
