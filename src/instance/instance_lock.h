#pragma once
// The per-session instance lock that onlyOne() takes. A launcher that goes on
// holds it until release() or the end of the object; a launcher that must end
// (another one runs) or that runs unlocked holds nothing.
#include <memory>
#include <utility>

namespace kestrimora {

// What a taken lock keeps open; its destructor releases the lock.
class HeldLock {
 public:
  virtual ~HeldLock() = default;
};

// A lock that is held as long as a handle stays open (the instance mutex on
// Windows, the locked file on Linux).
template <class Owner>
class HeldHandle final : public HeldLock {
 public:
  explicit HeldHandle(Owner handle) : handle_(std::move(handle)) {}

 private:
  Owner handle_;
};

class InstanceLock {
 public:
  // This launcher goes on, holding the lock.
  static InstanceLock held(std::unique_ptr<HeldLock> lock) { return InstanceLock(true, std::move(lock)); }
  // This launcher goes on without a lock (the system could not make one).
  static InstanceLock unlocked() { return InstanceLock(true, nullptr); }
  // Another launcher runs and was asked to come forward; this one ends.
  static InstanceLock handedOver() { return InstanceLock(false, nullptr); }

  bool proceed() const { return proceed_; }
  void release() { held_.reset(); }

 private:
  InstanceLock(bool proceed, std::unique_ptr<HeldLock> held) : proceed_(proceed), held_(std::move(held)) {}

  bool proceed_;
  std::unique_ptr<HeldLock> held_;
};

}  // namespace kestrimora
