// The launcher's HTTPS request helper (site/request_helper.h): started by the
// launcher with its settings as arguments and its pipe ends at descriptors 3
// and 4; ends when the launcher closes its end.
#include "base/child_pipes.h"
#include "site/request_helper.h"

int main(int argc, char** argv) {
  using namespace kestrimora;
  const auto settings = requestHelperSettings({argv + 1, argv + argc});
  if (!settings) return 2;
  return serveRequests(kChildInputDescriptor, kChildOutputDescriptor, *settings);
}
