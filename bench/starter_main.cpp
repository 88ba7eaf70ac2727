// Benchmark helper: the floor of a launcher's start. It does nothing but start
// the browser the way the launcher does (posix_spawn or CreateProcessW, standard
// streams on the null device) and wait for it; the browser is the program that
// KESTRIMORA_BENCH_BROWSER names.
#include "base/environment.h"
#include "browser/browser_launch.h"

int main() {
  auto browser = kestrimora::startProcess(kestrimora::environmentValue("KESTRIMORA_BENCH_BROWSER"), {});
  if (!browser) return 1;
  browser.value().waitForExit();
  return 0;
}
