// ANSI music for door authors: the caller's terminal gets the music string
// as ESC "[" text byte 12, and the sysop's console plays the same string.
//
// The string is the music macro language of the PC's BASIC PLAY: notes A-G
// (with #, + or - and a length), On octave 0-6, < and >, Ln length 1-64,
// Tn tempo 32-255 quarter notes a minute, Nn note 0-84 (0 a rest), Pn
// pause, dots for half as long again, MN / ML / MS (normal, legato,
// staccato) and MF / MB (wait for the music, or go on while it plays).
// Anything else is skipped. Octave, length, tempo and modes carry over from
// one string to the next, as they did between PLAY statements.
//
// The console plays through the machine's speaker beep, one per note at the
// note's time on the machine clock; with no console or a headless one
// nothing is played and nothing waits. In the foreground mode PlayMusic
// returns when the last note has ended; in the background mode it returns
// at once while at most 32 notes are waiting.
#ifndef PORTICO_KIT_EXTRAS_MUSIC_H_
#define PORTICO_KIT_EXTRAS_MUSIC_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// With ANSI (AnsiMode not 0), a text and a flag of 1: sends the music to
// the caller only, and plays it on the console when PageBell is -1.
void SendAnsiMusic(const std::string& text, int flag);

// Plays a music string on the console, as described above.
void PlayMusic(std::string_view text);

// What a music string leaves set for the next one.
struct MusicSettings {
  int octave = 4;
  int length = 4;
  int tempo = 120;
  int sounding_eighths = 7;  // of each note's time: 7 normal, 8 legato, 6 staccato
  bool background = false;
};

// One note: its pitch (0 for a pause), how long it sounds and the silence
// after it, in microseconds.
struct MusicNote {
  double frequency = 0;
  int64_t sound_micros = 0;
  int64_t silence_micros = 0;
  bool operator==(const MusicNote&) const = default;
};

// The notes of a music string under `settings`, which it changes as the
// string says.
std::vector<MusicNote> ParseMusic(std::string_view text, MusicSettings& settings);

}  // namespace kit

#endif  // PORTICO_KIT_EXTRAS_MUSIC_H_
