#include <boost/url/parse.hpp>
#include <boost/url/parse_query.hpp>
#include <boost/url/params_view.hpp>

#include "base/encoding.h"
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

HttpReply redirect(const std::string& method, const std::string& location, unsigned status, std::string_view statusText,
                   HttpReply reply = {}) {
  reply.status = status;
  // Bytes outside ASCII are escaped, so that the header stays ASCII.
  reply.set("Location", percentEscape(location, [](unsigned char c) { return c >= 0x80; }));
  if (method == "GET" || method == "HEAD") reply.set("Content-Type", "text/html; charset=utf-8");
  if (method == "GET") reply.body = "<a href=\"" + htmlEscape(location) + "\">" + std::string(statusText) + "</a>.\n\n";
  return reply;
}

// A clean path written for a Location header: characters that a path may not
// hold raw are percent-escaped.
std::string encodedPath(std::string_view path) {
  static constexpr std::string_view kPathCharacters = "-._~!$&'()*+,;=:@/";
  return percentEscape(path, [](unsigned char c) {
    const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return !alphanumeric && kPathCharacters.find(static_cast<char>(c)) == std::string_view::npos;
  });
}

// The first "token" value of the form-decoded query, compared with the server's
// token in time that does not depend on where they differ.
bool tokenMatches(const boost::urls::params_encoded_view& query, const std::string& token) {
  boost::urls::encoding_opts form;
  form.space_as_plus = true;
  std::string given;
  for (const auto& param : boost::urls::params_view(query, form))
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

HttpReply handleIntroRequest(const IntroServerState& routes, std::string_view target, const ContentRequest& request) {
  // Routing looks at the path alone; only the routes that read the query fail
  // on one that does not parse. Origin form ("/path?query") is what browsers
  // send, and "//x" is a path there, not an authority; the absolute form is
  // accepted as HTTP/1.1 requires.
  const size_t queryStart = target.find('?');
  const std::string_view pathPart = target.substr(0, queryStart);
  const std::string_view rawQuery = queryStart == std::string_view::npos ? "" : target.substr(queryStart + 1);
  auto parsed = boost::urls::parse_origin_form(pathPart);
  if (!parsed) parsed = boost::urls::parse_absolute_uri(pathPart);
  if (!parsed) return plainError(400, "400 Bad Request");
  const std::string path = parsed->path();
  if (const std::string clean = cleanPath(path); clean != path) {
    std::string location = encodedPath(clean);
    if (queryStart != std::string_view::npos) location += "?" + std::string(rawQuery);
    return redirect(request.method, location, 301, "Moved Permanently");
  }

  if (path == "/splash.mp4" || path == "/splash.jpg" || path == "/icon.ico") return serveAsset(path.substr(1), request);
  if (path != "/intro" && path != "/ended" && path != "/go") return plainError(404, "404 page not found");
  // The query is read as a browser would send it, raw characters escaped.
  // Boost.URL 1.81's parse_query measures its text with strlen: it gets a
  // terminated copy.
  const std::string queryText = escapeRawCharacters(rawQuery);
  const auto query = boost::urls::parse_query(queryText);
  if (!query) return plainError(400, "400 Bad Request");
  if (!tokenMatches(*query, routes.token)) return plainError(403, "Forbidden");

  HttpReply reply;
  if (path == "/intro") {
    reply.set("Content-Type", "text/html; charset=utf-8");
    reply.set("Cache-Control", "no-store");
    reply.body = appHTML(routes.token, routes.target);
    return reply;
  }
  if (path == "/ended") {
    if (!routes.written->introCompleted.exchange(true)) routes.log.introCompleted();
    reply.status = 204;
    return reply;
  }
  reply.set("Cache-Control", "no-store, max-age=0, must-revalidate");
  reply.set("Pragma", "no-cache");
  if (!routes.written->siteOpened.exchange(true)) routes.log.siteOpened();
  if (routes.walk.siteOpened) routes.walk.siteOpened();
  return redirect(request.method, routes.target, 302, "Found", std::move(reply));
}

}  // namespace kestrimora
