#include <windows.h>

#include "launcher/launch_sequence.h"

// GUI-subsystem entry point: no console, no arguments read, status 0 on every way out.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  kestrimora::runLaunchSequence();
  return 0;
}
