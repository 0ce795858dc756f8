// The kit's extras in one include for door authors: boxes, menus,
// highlighted text, cursor and colour helpers, ANSI music, the busy marker,
// files on channels, the score file, and small utilities. None of them is
// needed by the kit itself; each header says what its routines do.
#ifndef PORTICO_KIT_EXTRAS_EXTRAS_H_
#define PORTICO_KIT_EXTRAS_EXTRAS_H_

#include "kit/extras/box.h"
#include "kit/extras/file_extras.h"
#include "kit/extras/menu.h"
#include "kit/extras/music.h"
#include "kit/extras/score_file.h"
#include "kit/extras/screen_extras.h"
#include "kit/extras/utility.h"

#endif  // PORTICO_KIT_EXTRAS_EXTRAS_H_
