#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "intro/embedded_assets.h"
#include "intro/intro_page.h"
#include "intro/intro_server.h"

namespace kestrimora {
namespace {

// Lexically cleans an absolute path: no empty, "." or ".." elements; a trailing
// slash is kept.
std::string cleanPath(std::string_view path) {
  if (path.empty()) return "/";
  std::vector<std::string_view> elements;
  size_t start = path.front() == '/' ? 1 : 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view element = path.substr(start, slash - start);
    if (element == "..") {
      if (!elements.empty()) elements.pop_back();
    } else if (!element.empty() && element != ".") {
      elements.push_back(element);
    }
    start = slash + 1;
  }
  std::string clean;
  for (std::string_view element : elements) clean += "/" + std::string(element);
  if (clean.empty()) return "/";
  if (path.back() == '/') clean += '/';
  return clean;
}

// Bytes outside ASCII are percent-escaped, so that a Location header stays ASCII.
std::string escapeNonAscii(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (unsigned char c : text) {
    if (c >= 0x80) {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 0x0F];
    } else {
      escaped += static_cast<char>(c);
    }
  }
  return escaped;
}

HttpReply redirect(const std::string& method, const std::string& location, unsigned status, std::string_view statusText,
                   HttpReply reply = {}) {
  reply.status = status;
  reply.set("Location", escapeNonAscii(location));
  if (method == "GET" || method == "HEAD") reply.set("Content-Type", "text/html; charset=utf-8");
  if (method == "GET") reply.body = "<a href=\"" + htmlEscape(location) + "\">" + std::string(statusText) + "</a>.\n\n";
  return reply;
}

// The first "token" value of the form-decoded query, compared with the server's
// token in time that does not depend on where they differ.
bool tokenMatches(const boost::urls::url_view& url, const std::string& token) {
  boost::urls::encoding_opts form;
  form.space_as_plus = true;
  std::string given;
  for (const auto& param : url.params(form))
    if (param.key == "token") {
      given = param.value;
      break;
    }
  if (given.size() != token.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < token.size(); ++i) difference |= static_cast<unsigned char>(given[i] ^ token[i]);
  return difference == 0;
}

HttpReply serveAsset(std::string_view name, const ContentRequest& request) {
  const auto bytes = embeddedAsset(name);
  if (!bytes) return plainError(404, "404 page not found");
  HttpReply reply;
  reply.set("Cache-Control", "private, max-age=1800");
  std::string type = "application/octet-stream";
  if (name.ends_with(".mp4"))
    type = "video/mp4";
  else if (name.ends_with(".jpg"))
    type = "image/jpeg";
  else if (name.ends_with(".ico"))
    type = "image/x-icon";
  return serveContent(request, *bytes, type, std::move(reply));
}

}  // namespace

HttpReply handleIntroRequest(const IntroRoutes& routes, std::string_view target, const ContentRequest& request) {
  // Origin form ("/path?query") is what browsers send; "//x" is a path there,
  // not an authority. The absolute form is accepted as HTTP/1.1 requires.
  auto parsed = boost::urls::parse_origin_form(target);
  if (!parsed) parsed = boost::urls::parse_absolute_uri(target);
  if (!parsed) return plainError(400, "400 Bad Request");
  const boost::urls::url_view url = *parsed;
  const std::string path = url.path();
  if (const std::string clean = cleanPath(path); clean != path) {
    boost::urls::url location;
    location.set_path(clean);
    if (url.has_query()) location.set_encoded_query(url.encoded_query());
    return redirect(request.method, std::string(location.buffer()), 301, "Moved Permanently");
  }

  if (path == "/splash.mp4" || path == "/splash.jpg" || path == "/icon.ico") return serveAsset(path.substr(1), request);
  if (path != "/intro" && path != "/ended" && path != "/go") return plainError(404, "404 page not found");
  if (!tokenMatches(url, routes.token)) return plainError(403, "Forbidden");

  HttpReply reply;
  if (path == "/intro") {
    reply.set("Content-Type", "text/html; charset=utf-8");
    reply.set("Cache-Control", "no-store");
    reply.body = appHTML(routes.token, routes.target);
    return reply;
  }
  if (path == "/ended") {
    if (routes.log) routes.log->event("intro completed");
    reply.status = 204;
    return reply;
  }
  reply.set("Cache-Control", "no-store, max-age=0, must-revalidate");
  reply.set("Pragma", "no-cache");
  if (routes.log) routes.log->event("site opened in same app window");
  return redirect(request.method, routes.target, 302, "Found", std::move(reply));
}

}  // namespace kestrimora
