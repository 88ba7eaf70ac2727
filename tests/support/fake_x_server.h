#pragma once
// Listeners where an X server of a display would be, as another program on the
// machine could hold them: one that never takes a connection, one that takes it
// and stays silent, one that refuses the user, one that answers as a server
// does; as the user, or as another account.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "base/owned_fd.h"

namespace kestrimora::testing {

enum class FakeXAnswer { NeverAccepts, Silent, Refuses, Accepts };

class FakeXServer {
 public:
  // Listens on the display's abstract name, or on its socket file, from a
  // process of its own that runs as `account` when one is given (which takes
  // root to do).
  FakeXServer(unsigned display, FakeXAnswer answer, std::optional<uid_t> account = std::nullopt,
              bool socketFile = false);
  ~FakeXServer();
  FakeXServer(const FakeXServer&) = delete;
  FakeXServer& operator=(const FakeXServer&) = delete;

  bool ready() const { return ready_; }
  // How many connections sent it anything (a set-up request).
  int requestsSeen() const;

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
  std::string socketFile_;
  OwnedFd seen_;                 // the child writes a byte here for each request it reads
  std::vector<OwnedFd> queued_;  // connections that fill a queue nobody takes from
};

// A display number that no server, real or fake, uses now.
unsigned unusedXDisplay();

// The account the tests run other listeners as.
inline constexpr uid_t kNobody = 65534;

}  // namespace kestrimora::testing
