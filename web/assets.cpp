/*
 * Places the files named by the build inside the program as byte ranges, finds them by request
 * path, and builds the two small HTML pages used around logging in. PORTICO_EMBED puts each file
 * between a begin and an end symbol, Embedded turns such a pair into a view, and FindAsset
 * searches a table of those views. Asset bodies are not copied, so they stay readable for the
 * whole run. LoginPage is the one function here that puts its caller's text into HTML.
 */
#include "web/assets.h"

#include <array>
#include <string>

// Each file is assembled into the program as it is; the build passes the
// paths (PORTICO_WEB_*_FILE) and rebuilds this file when one changes.
#define PORTICO_EMBED(name, file)                                                                  \
  __asm__(".section .rodata\n.balign 16\n.global " #name "_begin\n.hidden " #name "_begin\n" #name \
          "_begin:\n.incbin \"" file "\"\n.global " #name "_end\n.hidden " #name "_end\n" #name    \
          "_end:\n.byte 0\n.previous\n");                                                          \
  extern "C" const char name##_begin[];                                                            \
  extern "C" const char name##_end[];

// The zero byte the macro adds comes after the end symbol, so it is not part of the body, and an
// empty file gives an empty view. A further asset needs a line here, a row in kAssets and a larger
// array size there.
PORTICO_EMBED(portico_web_index, PORTICO_WEB_INDEX_FILE)
PORTICO_EMBED(portico_web_app_js, PORTICO_WEB_APP_JS_FILE)
PORTICO_EMBED(portico_web_app_css, PORTICO_WEB_APP_CSS_FILE)
PORTICO_EMBED(portico_web_xterm_js, PORTICO_WEB_XTERM_JS_FILE)
PORTICO_EMBED(portico_web_xterm_css, PORTICO_WEB_XTERM_CSS_FILE)

namespace web {

namespace {

// The length is the distance between the symbols, not a search for a terminator, so zero bytes
// inside a file survive.
std::string_view Embedded(const char* begin, const char* end) {
  return {begin, static_cast<size_t>(end - begin)};
}

// One pass over the input that never rescans its output, so an ampersand it wrote is not escaped
// again: <& becomes &lt;&amp;.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

const Asset* FindAsset(std::string_view path) {
  // Built on the first call and kept until exit, so callers may hold on to the returned pointer.
  static const std::array<Asset, 5> kAssets = {{
      {"/", "text/html; charset=utf-8", Embedded(portico_web_index_begin, portico_web_index_end)},
      {"/app.js", "text/javascript; charset=utf-8",
       Embedded(portico_web_app_js_begin, portico_web_app_js_end)},
      {"/app.css", "text/css; charset=utf-8",
       Embedded(portico_web_app_css_begin, portico_web_app_css_end)},
      {"/xterm/xterm.js", "text/javascript; charset=utf-8",
       Embedded(portico_web_xterm_js_begin, portico_web_xterm_js_end)},
      {"/xterm/xterm.css", "text/css; charset=utf-8",
       Embedded(portico_web_xterm_css_begin, portico_web_xterm_css_end)},
  }};
  for (const Asset& asset : kAssets) {
    // The match is exact: /app.js?v=1 finds nothing, so a query must be cut off before the call.
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

std::string LoginPage(std::string_view note) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<title>Portico console: log in</title>"
         "<style>body{font-family:sans-serif;background:#111;color:#ddd;margin:2em}"
         "input,button{font-size:1.1em;padding:.3em}p.note{color:#f88}</style></head>"
         "<body><h1>Portico console</h1>"
         "<p class=\"note\" id=\"note\">" +
         HtmlEscape(note) +
         "</p><form method=\"post\" action=\"/login\">"
         "<label>Token <input type=\"password\" name=\"token\" id=\"token\" "
         "autocomplete=\"current-password\" autofocus></label> "
         "<button type=\"submit\" id=\"login\">Log in</button></form></body></html>\n";
}

// The view is of a string literal and stays valid after the return.
std::string_view EnterPage() {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta http-equiv=\"refresh\" content=\"0;url=/\">"
         "<title>Portico console</title></head>"
         "<body><p><a href=\"/\">Open the console</a></p></body></html>\n";
}

}  // namespace web
