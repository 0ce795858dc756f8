// The libcurl entries the HTTP posts use, loaded from libcurl.so.4 when the
// first of them is called rather than when the program starts: libcurl and
// the thirty libraries behind it cost every door several milliseconds and
// most of its private memory at start-up, though only a push alert needs
// them. Without a loadable libcurl the entries fail as curl does when it
// cannot start (CURLE_FAILED_INIT, null handles), which HttpPosts reports
// as "no HTTP client".
//
// The variadic option calls pass their one argument on with the type the
// option number encodes, as curl itself reads it.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>

// curl declares these entries with an enum as the last named parameter, so
// their definitions must too; the enums are int-sized and passed as int by
// every ABI, which clang's -Wvarargs does not take into account.
#ifdef __clang__
#pragma clang diagnostic ignored "-Wvarargs"
#endif

namespace {

struct Curl {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_multi_init) multi_init = nullptr;
  decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&curl_multi_setopt) multi_setopt = nullptr;
  decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&curl_multi_socket_action) multi_socket_action = nullptr;
  decltype(&curl_multi_info_read) multi_info_read = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  bool loaded = false;
};

template <typename F>
bool Find(void* library, const char* name, F& entry) {
  entry = reinterpret_cast<F>(dlsym(library, name));
  return entry != nullptr;
}

const Curl& Library() {
  static const Curl curl = [] {
    Curl c;
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) return c;
    c.loaded = Find(library, "curl_global_init", c.global_init) &&
               Find(library, "curl_easy_init", c.easy_init) &&
               Find(library, "curl_easy_cleanup", c.easy_cleanup) &&
               Find(library, "curl_easy_setopt", c.easy_setopt) &&
               Find(library, "curl_easy_getinfo", c.easy_getinfo) &&
               Find(library, "curl_easy_strerror", c.easy_strerror) &&
               Find(library, "curl_multi_init", c.multi_init) &&
               Find(library, "curl_multi_cleanup", c.multi_cleanup) &&
               Find(library, "curl_multi_setopt", c.multi_setopt) &&
               Find(library, "curl_multi_add_handle", c.multi_add_handle) &&
               Find(library, "curl_multi_remove_handle", c.multi_remove_handle) &&
               Find(library, "curl_multi_socket_action", c.multi_socket_action) &&
               Find(library, "curl_multi_info_read", c.multi_info_read) &&
               Find(library, "curl_slist_append", c.slist_append) &&
               Find(library, "curl_slist_free_all", c.slist_free_all);
    return c;
  }();
  return curl;
}

// Calls `set` with the argument after `option`, of the type the option's
// number range stands for.
template <typename Set>
auto PassOption(int option, va_list& arguments, Set set) {
  if (option < CURLOPTTYPE_OBJECTPOINT) return set(va_arg(arguments, long));
  if (option < CURLOPTTYPE_FUNCTIONPOINT) return set(va_arg(arguments, void*));
  if (option < CURLOPTTYPE_OFF_T) return set(va_arg(arguments, void (*)()));
  if (option < CURLOPTTYPE_BLOB) return set(va_arg(arguments, curl_off_t));
  return set(va_arg(arguments, void*));
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  const Curl& c = Library();
  return c.loaded ? c.global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
  const Curl& c = Library();
  return c.loaded ? c.easy_init() : nullptr;
}

void curl_easy_cleanup(CURL* easy) {
  const Curl& c = Library();
  if (c.loaded) c.easy_cleanup(easy);
}

CURLcode curl_easy_setopt(CURL* easy, CURLoption option, ...) {
  const Curl& c = Library();
  if (!c.loaded) return CURLE_FAILED_INIT;
  va_list arguments;
  va_start(arguments, option);  // NOLINT(clang-diagnostic-varargs): libcurl's own signature
  const CURLcode result =
      PassOption(option, arguments, [&](auto value) { return c.easy_setopt(easy, option, value); });
  va_end(arguments);
  return result;
}

CURLcode curl_easy_getinfo(CURL* easy, CURLINFO info, ...) {
  const Curl& c = Library();
  if (!c.loaded) return CURLE_FAILED_INIT;
  va_list arguments;
  va_start(arguments, info);  // NOLINT(clang-diagnostic-varargs): libcurl's own signature
  // Every answer is written through a pointer.
  void* answer = va_arg(arguments, void*);
  va_end(arguments);
  return c.easy_getinfo(easy, info, answer);
}

const char* curl_easy_strerror(CURLcode code) {
  const Curl& c = Library();
  return c.loaded ? c.easy_strerror(code) : "libcurl.so.4 could not be loaded";
}

CURLM* curl_multi_init() {
  const Curl& c = Library();
  return c.loaded ? c.multi_init() : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
  const Curl& c = Library();
  return c.loaded ? c.multi_cleanup(multi) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_setopt(CURLM* multi, CURLMoption option, ...) {
  const Curl& c = Library();
  if (!c.loaded) return CURLM_BAD_HANDLE;
  va_list arguments;
  va_start(arguments, option);  // NOLINT(clang-diagnostic-varargs): libcurl's own signature
  const CURLMcode result = PassOption(
      option, arguments, [&](auto value) { return c.multi_setopt(multi, option, value); });
  va_end(arguments);
  return result;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
  const Curl& c = Library();
  return c.loaded ? c.multi_add_handle(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
  const Curl& c = Library();
  return c.loaded ? c.multi_remove_handle(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_socket_action(CURLM* multi, curl_socket_t socket, int mask, int* running) {
  const Curl& c = Library();
  return c.loaded ? c.multi_socket_action(multi, socket, mask, running) : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
  const Curl& c = Library();
  return c.loaded ? c.multi_info_read(multi, left) : nullptr;
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  const Curl& c = Library();
  return c.loaded ? c.slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  const Curl& c = Library();
  if (c.loaded) c.slist_free_all(list);
}

}  // extern "C"
