/*
 * Builds the intro page as one string, reducing the target to its escaped origin for the
 * connection hints and writing the token into the script's two requests. In the browser, the
 * video's end, a failure or a timer leads to the same function, which reports to /ended and then
 * moves on to /go.
 */
#include "intro/intro_page.h"

#include <boost/url/parse.hpp>

#include "base/encoding.h"
#include "base/text.h"

namespace kestrimora {

// Each input byte is looked at once, so the "&" of a replacement is not escaped again: "a<b"
// becomes "a&lt;b". UTF-8 text passes unchanged, since its multi-byte sequences hold none of the
// five characters.
std::string htmlEscape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '\'': escaped += "&#39;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&#34;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// The parsed result refers to the escaped copy, which must therefore stay alive until the return.
// The scheme is lowercased while the host keeps its case; user info, path and query are dropped.
std::string targetOrigin(std::string_view target) {
  const std::string parsable = escapeRawUriCharacters(target);
  const auto parsed = boost::urls::parse_uri(parsable);
  if (!parsed) return "";
  return asciiLower(parsed->scheme()) + "://" + std::string(parsed->encoded_host_and_port());
}

// The script's timers decide how long a visitor waits: a failure at 1 s moves on at 6 s, but one
// at 4 s is overtaken by the 7.5 s limit. The finished flag lets only the first caller through,
// and keepalive lets the report outlast the page it was sent from.
std::string appHTML(std::string_view token, std::string_view target) {
  const std::string origin = htmlEscape(targetOrigin(target));
  // Goes into the script unescaped, so it must hold only characters that are harmless in a quoted
  // string and a query, as hex digits are.
  const std::string tokenText(token);
  // One line, no indentation; styles and script inline, nothing loaded but the
  // server's own media. The error listener captures, so that a failing <source>
  // (whose error does not bubble) counts as the video's failure too.
  return "<!doctype html><html lang=\"fa\" dir=\"rtl\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
         "<title>Kestrimora</title><link rel=\"icon\" href=\"/icon.ico\">"
         "<link rel=\"dns-prefetch\" href=\"" +
         origin +
         "\">"
         "<link rel=\"preconnect\" href=\"" +
         origin +
         "\" crossorigin>"
         "<style>*{box-sizing:border-box}"
         "html,body{margin:0;width:100%;height:100%;overflow:hidden;background:#0a1323}"
         ".poster{position:fixed;inset:0;background:url(\"/splash.jpg\") center/cover no-repeat}"
         "video{position:fixed;inset:0;width:100%;height:100%;object-fit:cover}"
         ".loading{position:fixed;inset:auto 0 20px;text-align:center;color:#fff;"
         "font:14px Tahoma,Arial,sans-serif;text-shadow:0 1px 4px #000;display:none}</style>"
         "</head><body><div class=\"poster\"></div>"
         "<video id=\"intro\" autoplay muted playsinline preload=\"auto\" poster=\"/splash.jpg\">"
         "<source src=\"/splash.mp4\" type=\"video/mp4\"></video>"
         "<div id=\"loading\" class=\"loading\">در حال ورود به Kestrimora...</div>"
         "<script>(function(){\"use strict\";var finished=false;"
         "function done(){if(finished){return;}finished=true;"
         "document.getElementById(\"loading\").style.display=\"block\";"
         "fetch(\"/ended?token=" +
         tokenText +
         "\",{cache:\"no-store\",keepalive:true})"
         ".catch(function(){});"
         "location.replace(\"/go?token=" +
         tokenText +
         "\");}"
         "var video=document.getElementById(\"intro\");"
         "video.addEventListener(\"ended\",done,{once:true});"
         "video.addEventListener(\"error\",function(){setTimeout(done,5000);},{once:true,capture:true});"
         "var playing=video.play();"
         "if(playing&&playing.catch){playing.catch(function(){setTimeout(done,5000);});}"
         "setTimeout(done,7500);})();</script></body></html>";
}

}  // namespace kestrimora
