// The online start's target: the gateway asked first, its mirrors raced once it
// has failed or kept silent, so that a network that blocks the gateway (a
// poisoned name, a reset, a black hole, a forged certificate, a block page, a
// captive portal) still leads to the site through a door it lets through.
#include <boost/url/parse.hpp>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "base/encoding.h"
#include "base/random.h"
#include "site/gateway.h"
#include "site/site_url.h"
#include "site/this_machine.h"

namespace kestrimora {
namespace {

using Clock = std::chrono::steady_clock;

// How one exchange ended, as the gateway's outcome table reads it.
enum class Verdict {
  NotSent,   // no request could be made: no line
  Failed,    // the exchange failed: the failure line
  Dropped,   // its final address is not a site address: no line
  Answered,  // a final answer that does not lead to the site: the status line
  Won,       // a 2xx or 3xx answer after at least one redirect: its final address is the target
};

struct Attempt {
  std::string address;       // the gateway or mirror, as built in
  std::string nonceAddress;  // what was asked
  bool answered = false;     // some response's headers arrived
  std::optional<ExchangeResult> result;
  bool sent = true;
  bool leadsHere = false;  // the final address it would win with resolves to this machine

  bool ended() const { return result.has_value() || !sent; }
  Verdict verdict() const {
    if (!sent) return Verdict::NotSent;
    if (!*result) return Verdict::Failed;
    const ExchangeOutcome& outcome = result->value();
    if (!validSiteURL(outcome.finalAddress)) return Verdict::Dropped;
    if (!leadsToSite(outcome)) return Verdict::Answered;
    return leadsHere ? Verdict::Dropped : Verdict::Won;
  }
  // A 2xx or 3xx answer after at least one redirect.
  static bool leadsToSite(const ExchangeOutcome& outcome) {
    return outcome.status >= 200 && outcome.status <= 399 && outcome.redirects >= 1;
  }
};

// The exchanges of one resolution, each on a thread of its own with a client
// of its own; once one has won, the rest are cancelled and all are joined
// before the resolution returns.
class GatewayRace {
 public:
  GatewayRace(const GatewaySettings& settings, Clock::time_point deadline) : settings_(settings), deadline_(deadline) {
    settings_.cancel = &over_;
  }
  ~GatewayRace() {
    over_.raise();
    for (std::thread& thread : threads_)
      if (thread.joinable()) thread.join();
  }

  // Adds an attempt at `address`, to be asked at `nonceAddress`; its index.
  size_t add(const std::string& address, const std::string& nonceAddress) {
    std::lock_guard lock(mutex_);
    Attempt& attempt = attempts_.emplace_back();
    attempt.address = address;
    attempt.nonceAddress = nonceAddress;
    return attempts_.size() - 1;
  }
  // Asks the attempt at `index` on this thread, until it ends or the race is over.
  void askHere(size_t index) { run(index); }
  // Asks the attempt at `index` on a thread of its own.
  void askApart(size_t index) {
    std::lock_guard lock(mutex_);
    threads_.emplace_back([this, index] { run(index); });
  }
  // Runs `coordinate` on a thread of its own beside the exchanges.
  void coordinate(std::function<void()> coordinate) {
    std::lock_guard lock(mutex_);
    threads_.emplace_back(std::move(coordinate));
  }

  // Waits until `done` holds over the attempts, or until `until`.
  template <class Predicate>
  void waitUntil(Clock::time_point until, Predicate done) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, until, [&] { return done(attempts_); });
  }

  // Whether `predicate` holds over the attempts as they stand now.
  template <class Predicate>
  bool holds(Predicate predicate) {
    std::lock_guard lock(mutex_);
    return predicate(attempts_);
  }

  // The attempt at `index` as it stands now.
  Attempt attempt(size_t index) {
    std::lock_guard lock(mutex_);
    return attempts_[index];
  }

  // Ends every exchange still under way, at once.
  void end() { over_.raise(); }
  bool over() const { return over_.raised(); }

  // The settings each exchange is made with: their cancel is the race's end.
  const GatewaySettings& settings() const { return settings_; }

  // Runs `source` on a thread of its own; until it returns, the race counts
  // as still under way (sourcesPending).
  void askSource(std::function<void()> source) {
    std::lock_guard lock(mutex_);
    ++sourcesPending_;
    threads_.emplace_back([this, source = std::move(source)] {
      source();
      std::lock_guard lock(mutex_);
      --sourcesPending_;
      changed_.notify_all();
    });
  }
  // For predicates, which run with the race's lock held.
  bool sourcesPending() const { return sourcesPending_ > 0; }

  // Once every thread has ended and been joined (the coordinator ends the
  // race, and whatever it started): the attempts as they stand, and the order
  // in which those that ended before the race was over ended.
  std::pair<std::vector<Attempt>, std::vector<size_t>> finish() {
    std::unique_lock lock(mutex_);
    while (!threads_.empty()) {
      std::thread thread = std::move(threads_.back());
      threads_.pop_back();
      lock.unlock();  // the thread may still start others, or report
      thread.join();
      lock.lock();
    }
    over_.raise();
    return {attempts_, endOrder_};
  }

 private:
  void run(size_t index) {
    const std::string nonceAddress = attempt(index).nonceAddress;
    auto client = makeHttpsClient(settings_);
    const bool sent = client != nullptr;
    std::optional<ExchangeResult> result;
    if (client) {
      result = exchangeHttps(*client, nonceAddress, deadline_, {}, [&] {
        std::lock_guard lock(mutex_);
        attempts_[index].answered = true;
        changed_.notify_all();
      });
    }
    // The client is gone before the exchange is reported as ended: the next
    // exchanges are started only then, never beside a closing one.
    client.reset();
    // A final address that would be opened is no site address either when its
    // name resolves to this machine; the lookup never outlasts the race.
    bool leadsHere = false;
    if (result && *result && Attempt::leadsToSite(result->value()) && validSiteURL(result->value().finalAddress)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
      leadsHere = leadsToThisMachine(result->value().finalAddress,
                                     std::clamp(left, std::chrono::milliseconds(0), kHostLookupBound));
    }
    std::lock_guard lock(mutex_);
    Attempt& attempt = attempts_[index];
    attempt.sent = sent;
    attempt.leadsHere = leadsHere;
    attempt.result = std::move(result);
    if (!over_.raised()) endOrder_.push_back(index);
    changed_.notify_all();
  }

  GatewaySettings settings_;
  Clock::time_point deadline_;
  OneShotSignal over_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Attempt> attempts_;
  std::vector<size_t> endOrder_;
  std::vector<std::thread> threads_;
  int sourcesPending_ = 0;
};

// The gateway's outcome as its own lines tell it, when it is the one used.
std::string gatewayOutcome(LauncherLog& log, const Attempt& gateway) {
  switch (gateway.verdict()) {
    case Verdict::NotSent:
    case Verdict::Dropped: return gateway.nonceAddress;
    case Verdict::Failed: log.gatewayFailed(gateway.result->error()); return gateway.nonceAddress;
    case Verdict::Answered:
    case Verdict::Won: {
      const ExchangeOutcome& outcome = gateway.result->value();
      log.gatewayAnswered(outcome.status, outcome.redirects, outcome.finalAddress);
      return gateway.verdict() == Verdict::Won ? outcome.finalAddress : gateway.nonceAddress;
    }
  }
  return gateway.nonceAddress;
}

// A mirror's exchange, in the lines of its own that name it.
void logMirror(LauncherLog& log, const Attempt& mirror) {
  switch (mirror.verdict()) {
    case Verdict::Failed: log.gatewayMirrorFailed(mirror.address, mirror.result->error()); break;
    case Verdict::Answered:
    case Verdict::Won: {
      const ExchangeOutcome& outcome = mirror.result->value();
      log.gatewayMirrorAnswered(mirror.address, outcome.status, outcome.redirects, outcome.finalAddress);
      break;
    }
    case Verdict::NotSent:
    case Verdict::Dropped: break;
  }
}

// Why the mirrors are asked, from what the gateway has done so far.
std::string whyMirrors(const Attempt& gateway, std::chrono::milliseconds headStart) {
  if (!gateway.ended()) return "no answer from the gateway within " + std::to_string(headStart.count()) + " ms";
  switch (gateway.verdict()) {
    case Verdict::Failed: return "the gateway failed: " + describeRequestError(gateway.result->error());
    case Verdict::Answered: {
      const ExchangeOutcome& outcome = gateway.result->value();
      return "the gateway answered HTTP status=" + std::to_string(outcome.status) +
             " redirects=" + std::to_string(outcome.redirects);
    }
    default: return "the gateway gave no site address";
  }
}

std::optional<std::string> freshNonceAddress(const std::string& address) {
  const auto random = secureRandomBytes(12);
  if (!random) return std::nullopt;
  return nonceGatewayAddress(address, hexLower(*random));
}

}  // namespace

GatewayResolution resolveGatewayThroughDoors(LauncherLog& log, const std::string& gateway,
                                             const GatewaySettings& settings, const std::vector<std::string>& mirrors,
                                             const std::optional<std::string>& firstMirror,
                                             const DoorSource& moreDoors) {
  if (!boost::urls::parse_uri(gateway)) return {.target = gateway};
  const auto nonceAddress = freshNonceAddress(gateway);
  if (!nonceAddress) return {.target = gateway};
  const auto start = Clock::now();
  const auto deadline = start + settings.overall;
  GatewayRace race(settings, deadline);
  const size_t primary = race.add(gateway, *nonceAddress);
  const size_t count = std::min(mirrors.size(), kMaxGatewayMirrors);
  const auto anyWon = [](const std::vector<Attempt>& attempts) {
    for (const Attempt& attempt : attempts)
      if (attempt.result && attempt.verdict() == Verdict::Won) return true;
    return false;
  };
  const auto allEnded = [&race](const std::vector<Attempt>& attempts) {
    return !race.sourcesPending() &&
           std::all_of(attempts.begin(), attempts.end(), [](const Attempt& attempt) { return attempt.ended(); });
  };
  const auto ask = [&race](const std::string& door) {
    if (const auto address = freshNonceAddress(door)) race.askApart(race.add(door, *address));
  };
  // Doors that a source names join the race, each once, as many as mirrors may be.
  size_t joined = 0;
  const DoorJoiner join = [&](const std::vector<std::string>& doors) {
    for (const std::string& door : doors) {
      if (race.over() || joined >= kMaxGatewayMirrors) return;
      const bool asked = race.holds([&](const std::vector<Attempt>& attempts) {
        return std::any_of(attempts.begin(), attempts.end(), [&](const Attempt& a) { return a.address == door; });
      });
      if (asked) continue;  // the gateway among them
      ++joined;
      ask(door);
    }
  };

  // The mirror that won last time is asked beside the gateway from the start.
  std::optional<size_t> early;
  for (size_t i = 0; i < count && firstMirror && !early; ++i)
    if (mirrors[i] == *firstMirror) early = i;
  if (early) ask(mirrors[*early]);

  // The gateway is asked on this thread, as without mirrors; beside it the
  // mirrors wait their turn: one that answers within the head start is waited
  // for, so that a network that lets it through sends nothing to the mirrors.
  // Once the mirrors are asked, the first exchange to win ends the others, the
  // gateway's included.
  std::string why;
  if (count > 0 || moreDoors)
    race.coordinate([&] {
      race.waitUntil(start + settings.mirrorHeadStart, [&](const std::vector<Attempt>& attempts) {
        return attempts[primary].ended() || attempts[primary].answered || anyWon(attempts);
      });
      race.waitUntil(deadline, [&](const std::vector<Attempt>& attempts) {
        return attempts[primary].ended() || !attempts[primary].answered || anyWon(attempts);
      });
      const Attempt first = race.attempt(primary);
      if (race.holds(anyWon) || Clock::now() >= deadline) return race.end();
      // The remembered mirror, asked already, is no reason for a line.
      if (count > (early ? 1u : 0u) || moreDoors) why = whyMirrors(first, settings.mirrorHeadStart);
      for (size_t i = 0; i < count; ++i)
        if (i != early) ask(mirrors[i]);
      if (moreDoors) race.askSource([&] { moreDoors(race.settings(), deadline, join); });
      race.waitUntil(deadline + std::chrono::seconds(1),
                     [&](const std::vector<Attempt>& attempts) { return anyWon(attempts) || allEnded(attempts); });
      race.end();
    });
  race.askHere(primary);
  const auto [attempts, order] = race.finish();
  if (!why.empty()) log.gatewayMirrorsAsked(why);

  // Every mirror that ended before the race was over has its line; the
  // exchange used has the gateway's lines when it is the gateway's.
  std::optional<size_t> winner;
  for (size_t index : order) {
    if (index != primary) logMirror(log, attempts[index]);
    if (!winner && attempts[index].verdict() == Verdict::Won) winner = index;
  }
  if (winner && *winner != primary)
    return {.target = attempts[*winner].result->value().finalAddress, .mirror = attempts[*winner].address};
  return {.target = gatewayOutcome(log, attempts[primary]), .gatewayWon = winner.has_value()};
}

std::string resolveGatewayFresh(LauncherLog& log, const std::string& gateway, const GatewaySettings& settings,
                                const std::vector<std::string>& mirrors) {
  return resolveGatewayThroughDoors(log, gateway, settings, mirrors, std::nullopt).target;
}

}  // namespace kestrimora
