// Benchmark helper: runs the intro server for a target, prints its intro URL and
// writes the page it serves to the file given, then serves until killed.
#include <cstdio>

#include "base/files.h"
#include "intro/intro_page.h"
#include "intro/intro_server.h"
#include "support/tls_gateway.h"
#include "support/unopened_log.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  auto served = kestrimora::serveApp(kestrimora::testing::unopenedLog(), "https://site.example/");
  if (!served) return 1;
  const std::string& url = served.value().url;
  kestrimora::writeOwnerOnlyFile(argv[1],
                                 kestrimora::appHTML(url.substr(url.find("token=") + 6), "https://site.example/"));
  std::printf("%s\n", url.c_str());
  std::fflush(stdout);
  kestrimora::testing::waitForTermination();
  served.value().close();
  return 0;
}
