#pragma once
// The launcher's only driver: from the instance lock to the browser's end.
#include <chrono>

#include "launcher/launch_seams.h"

namespace kestrimora {

// The subsystems the sequence drives, and the period of its window tracking.
struct LaunchSeams {
  PlatformSeam& platform;
  InstanceSeam& instance;
  BrowserSeam& browser;
  SiteSeam& site;
  IntroSeam& intro;
  std::chrono::milliseconds trackingPeriod{350};
};

// Runs the whole launch; every way out returns normally (exit status 0).
void runLaunchSequence(const LaunchSeams& seams);

// The launch with the system's own subsystems.
void runLaunchSequence();

}  // namespace kestrimora
