// The files the web console serves, built into the program: the page, its
// script and style, and xterm.js with its style sheet from npm. Only these
// paths are ever served, so no request reaches the file system.
#ifndef PORTICO_WEB_ASSETS_H_
#define PORTICO_WEB_ASSETS_H_

#include <string>
#include <string_view>

namespace web {

struct Asset {
  std::string_view path;  // as requested, "/" for the page
  std::string_view content_type;
  std::string_view body;
};

// The asset at a request path; null when there is none.
const Asset* FindAsset(std::string_view path);

// The login form, with a line of explanation (plain text, escaped here).
std::string LoginPage(std::string_view note);
// The page a token login answers with: it sets nothing but moves on to "/"
// from this server's own page, so that the SameSite=Strict cookie goes
// with the request, and so the token leaves the address bar.
std::string_view EnterPage();

}  // namespace web

#endif  // PORTICO_WEB_ASSETS_H_
