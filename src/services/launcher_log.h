#pragma once
// The launcher's append-only log and every line it holds. Its readers (support
// staff, scripts that match the lines) rely on the wordings, so each line has one
// function here that builds it whole: text, values, time stamp and line ending.
//
// The log is always there: until it is opened, and after it is closed, lines
// are dropped. One open file serves every thread of the run; each line goes out
// in a single write, and writes are serialised, so lines never interleave.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/append_file.h"
#include "services/request_error.h"

namespace kestrimora {

class LauncherLog {
 public:
  // Opens "launcher.log" in `dir` for appending; false when it cannot be opened.
  bool open(const std::string& dir);
  // Closes the file; later lines are dropped.
  void close();
  bool isOpen();

  // The launch sequence.
  void started();  // the first line of a run, with its time
  void startTarget(bool online, std::string_view target);
  void exiting();
  // The browser chosen, just before it is started.
  void browserSelected(std::string_view name, std::string_view kind, bool online);
  // The gateway's exchange on an online start.
  void gatewayAnswered(unsigned status, int redirects, std::string_view finalAddress);
  void gatewayFailed(const RequestError& error);
  // The gateway's mirrors, asked when the gateway failed or kept silent: why
  // they were asked, and how each exchange with one ended.
  void gatewayMirrorsAsked(std::string_view reason);
  void gatewayMirrorAnswered(std::string_view mirror, unsigned status, int redirects, std::string_view finalAddress);
  void gatewayMirrorFailed(std::string_view mirror, const RequestError& error);
  // The intro page's notices.
  void introCompleted();
  void siteOpened();
  // The page watcher never heard from the browser.
  void devtoolsUnavailable();
  // The update check, one line per outcome.
  void updateNone(std::string_view running);
  void updateRefused(std::string_view reason);
  void updateFailed(const RequestError& error);
  void updateFailed(std::string_view reason);
  void updateVerified(std::string_view version);
  void updateAvailable(std::string_view version);  // a copy that does not update itself
  void updateFeedSilent(int days);                 // the feed has answered nothing valid for so long
  // The site owner's signed list of gateway mirrors and feed addresses: taken
  // from a current manifest (mirrors -1: the built-in ones stay), refused, or
  // dropped from the data folder because it no longer verifies.
  void gatewayListStored(uint64_t serial, int mirrors, int feeds);
  void gatewayListRefused(std::string_view reason);
  void gatewayListDropped(std::string_view reason);
  // The same list read through a DNS-over-HTTPS resolver: stored (mirrors -1:
  // the built-in ones stay), or that resolver's answer ignored.
  void listRecordStored(std::string_view resolver, uint64_t serial, int mirrors, int feeds);
  void listRecordIgnored(std::string_view resolver, std::string_view reason);
  // Applying it: the setup started at the launcher's end, given up on, and done.
  void updateStarted(std::string_view version, int attempt, int attempts);
  void updateHeld(std::string_view version, std::string_view reason);  // not started this time
  void updateSetupEnded(std::string_view version, int exitCode);       // as the setup reported it
  void updateGivenUp(std::string_view version, int attempts);
  void updateInstalled(std::string_view from, std::string_view to);

 private:
  void write(const std::string& line);

  std::mutex mutex_;
  std::unique_ptr<AppendFile> file_;
};

}  // namespace kestrimora
