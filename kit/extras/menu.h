// A numbered menu with a moving highlight bar, for door authors.
//
// ChooseFromMenu prints items 1 to count (centred when the centre flag is
// 1, which trims the caller's texts in place), then the prompt, and waits
// for a key from the local keyboard or the caller: a digit 1 to count
// chooses that item at once, "+" and "-" move the highlight (from the last
// item to the first and back), carriage return chooses the highlighted one.
// The bar is drawn only for ANSI callers (AnsiMode not 0); without ANSI the
// keys still move the selection unseen. The wait checks the carrier on each
// pass and gives up the time slice while no key is there; it has no
// keyboard time limit of its own. The console cursor ends in column 1.
#ifndef PORTICO_KIT_EXTRAS_MENU_H_
#define PORTICO_KIT_EXTRAS_MENU_H_

#include <string>
#include <vector>

namespace kit {

// `items` holds item 1 at index 0; a count beyond the list is taken as the
// list's length. With no items the prompt is shown and the choice is 0.
void ChooseFromMenu(std::vector<std::string>& items, int centre, int item_colour, int count,
                    std::string& prompt, int prompt_colour, int& choice);

}  // namespace kit

#endif  // PORTICO_KIT_EXTRAS_MENU_H_
