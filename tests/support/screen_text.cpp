#include "tests/support/screen_text.h"

#include <cstdio>

namespace testing_support {

std::string Line(const platform::Screen& screen, int line) {
  std::string text;
  for (const platform::Cell& cell : screen.cells[line - 1])
    text.push_back(static_cast<char>(cell.ch));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::vector<std::string> Lines(const platform::Screen& screen) {
  std::vector<std::string> lines;
  for (int line = 1; line <= platform::Screen::kRows; ++line)
    lines.push_back(Line(screen, line));
  return lines;
}

std::string Text(const platform::Screen& screen, int first, int last) {
  std::string text;
  for (int line = first; line <= last; ++line)
    text += Line(screen, line) + "\n";
  return text;
}

std::string AttrRuns(const platform::Screen& screen, int line) {
  std::string runs;
  const auto& cells = screen.cells[line - 1];
  for (size_t start = 0; start < cells.size();) {
    size_t end = start;
    while (end < cells.size() && cells[end].attr == cells[start].attr)
      ++end;
    char run[16];
    std::snprintf(run, sizeof run, "%s%02Xx%zu", runs.empty() ? "" : " ", cells[start].attr,
                  end - start);
    runs += run;
    start = end;
  }
  return runs;
}

uint8_t AttrAt(const platform::Screen& screen, int line, int column) {
  return screen.cells[line - 1][column - 1].attr;
}

uint8_t CharAt(const platform::Screen& screen, int line, int column) {
  return screen.cells[line - 1][column - 1].ch;
}

void PutText(platform::Screen& screen, int line, int column, std::string_view text, uint8_t attr) {
  for (size_t i = 0; i < text.size(); ++i)
    screen.Put(line - 1, column - 1 + static_cast<int>(i),
               platform::Cell{static_cast<uint8_t>(text[i]), attr});
}

void MarkLines(platform::Screen& screen, uint8_t attr) {
  for (int line = 1; line <= platform::Screen::kRows; ++line)
    PutText(screen, line, 1, "line " + std::to_string(line), attr);
}

}  // namespace testing_support
