#include "launcher/launch_sequence.h"

// No arguments are read; the exit status is 0 on every way out.
int main() {
  kestrimora::runLaunchSequence();
  return 0;
}
