#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/text.h"
#include "base/thread_name.h"
#include "base/x_server.h"
#include "instance/window_system.h"
#include "instance/x11_replies.h"
#include "services/stable_names.h"

namespace kestrimora {
namespace {

// Browser window classes on X11 are reported under the names the app-window rule
// knows from Windows, so that one rule serves both systems. The browsers the
// launcher starts carry its own class; Firefox's main windows are then told
// apart by their instance name, and its other windows (dialogs, tool windows)
// look like Chromium's frames: the search is told which browser it started.
std::string ruleClassOf(const std::string& x11Instance, const std::string& x11Class) {
  if (x11Class == kWindowClassName) return x11Instance == "Navigator" ? "MozillaWindowClass" : "Chrome_WidgetWin_1";
  const std::string lower = asciiLower(x11Class);
  for (const char* chromium : {"chromium", "google-chrome", "microsoft-edge", "brave-browser", "vivaldi", "opera"})
    if (lower.rfind(chromium, 0) == 0) return "Chrome_WidgetWin_1";
  if (lower.rfind("firefox", 0) == 0) return "MozillaWindowClass";
  return x11Class;
}

// A reply of the X server, freed with free() as XCB asks.
template <class Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <class Reply>
Owned<Reply> own(Reply* reply) {
  return Owned<Reply>(reply, &std::free);
}

using PropertyReply = Owned<xcb_get_property_reply_t>;

// The 32-bit values of a property of the asked type; empty when it is missing,
// of another type or shape.
std::vector<uint32_t> values32(const PropertyReply& reply) {
  if (!reply || reply->format != 32) return {};
  const auto* items = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
  return {items, items + heldPropertyBytes(*reply) / 4};
}

std::string text(const PropertyReply& reply) {
  if (!reply || reply->format != 8) return "";
  return {static_cast<const char*>(xcb_get_property_value(reply.get())), heldPropertyBytes(*reply)};
}

// ICCCM's WM_STATE value of a window that the window manager iconified.
constexpr uint32_t kIconicState = 3;

// The bit of an event's type that marks it as sent by a client.
constexpr uint8_t kSentEvent = 0x80;

// How many 4-byte words of each property are asked for: only what is used.
constexpr uint32_t kOneWord = 1;      // a process id, an owner, a state, a name's presence
constexpr uint32_t kClassWords = 64;  // WM_CLASS: two names of up to 255 bytes together
constexpr uint32_t kStateWords = 32;  // _NET_WM_STATE: a few atoms

// What the app-window search asks of one window.
struct WindowFacts {
  bool exists = false;
  uint32_t pid = 0;
  bool viewable = false;
  bool iconic = false;  // minimised by the window manager (and so unmapped by many)
  uintptr_t transientFor = 0;
  std::string ruleClass;  // as the app-window rule knows it; empty without a class
  bool titled = false;
};

// The client list and the facts of every listed window, as one pass found them.
struct PassAnswers {
  bool fromClientList = false;  // else the root's children, in stacking order
  std::vector<uintptr_t> clients;
  std::unordered_map<uintptr_t, WindowFacts> facts;
};

// A thread of its own sleeps on the server's connection and notes that the
// server sent something, so that the searching thread's period is one plain
// timed wait: beside a busy browser, a wait on the connection and the end
// together (epoll) cost about a third more than that each period, and looking
// at the connection after each wait more still. The thread costs nothing while
// the server is quiet. It watches a copy of the connection's descriptor, so a
// connection closed meanwhile never leaves it on a number another file took.
// Used by the one thread that waits for searches.
class ReportListener {
 public:
  ReportListener() = default;
  ReportListener(const ReportListener&) = delete;
  ReportListener& operator=(const ReportListener&) = delete;
  ~ReportListener() { stop(); }

  // Listens on `server`, the descriptor of connection number `connection`
  // (stopping a listener of another). After a notice was taken it listens
  // again: the search it made due has read what came. False when no thread can
  // listen.
  bool listen(int server, uint64_t connection) {
    if (thread_.joinable() && connection == connection_ && !deaf_.load()) {
      if (noticed_) {
        noticed_ = false;
        signal(taken_);
      }
      return true;
    }
    stop();
    quit_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    taken_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    server_ = ::fcntl(server, F_DUPFD_CLOEXEC, 0);
    if (quit_ >= 0 && taken_ >= 0 && server_ >= 0) {
      try {
        thread_ = std::thread(&ReportListener::run, this);
        connection_ = connection;
        return true;
      } catch (const std::system_error&) {
      }
    }
    closeAll();
    return false;
  }

  // Whether the server sent anything since the listener last listened (always,
  // once it cannot listen any more).
  bool heard() {
    if (deaf_.load()) return true;
    if (!heard_.exchange(false)) return false;
    noticed_ = true;
    return true;
  }

  void stop() {
    if (thread_.joinable()) {
      signal(quit_);
      thread_.join();
    }
    closeAll();
    heard_ = deaf_ = noticed_ = false;
  }

 private:
  void run() {
    nameThisThread("x-reports");
    // Readable, hung up or failed: the searching thread looks at its next period.
    while (waitFor(server_)) {
      heard_.store(true);
      if (!waitFor(taken_)) return;
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t read = ::read(taken_, &count, sizeof count);
    }
  }

  // Waits for `descriptor` to poll ready; false on the quit, or when no wait
  // can be made (then every period searches).
  bool waitFor(int descriptor) {
    pollfd watched[] = {{descriptor, POLLIN, 0}, {quit_, POLLIN, 0}};
    int ready;
    while ((ready = ::poll(watched, 2, -1)) < 0 && errno == EINTR) {
    }
    if (ready < 0) deaf_.store(true);
    return ready > 0 && watched[1].revents == 0;
  }

  static void signal(int descriptor) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(descriptor, &one, sizeof one);
  }

  void closeAll() {
    for (int* descriptor : {&quit_, &taken_, &server_}) {
      if (*descriptor >= 0) ::close(*descriptor);
      *descriptor = -1;
    }
  }

  int server_ = -1, quit_ = -1, taken_ = -1;
  uint64_t connection_ = 0;
  std::thread thread_;
  std::atomic<bool> heard_{false}, deaf_{false};
  bool noticed_ = false;  // a notice was taken: the listener waits to listen again
};

// EWMH windows through one XCB connection; calls are serialised. Without a
// display nothing is found and nothing is raised.
//
// A window search asks each top-level window for six things, every 350 ms. One
// at a time that is six round trips to the X server per window. Here a pass
// sends every question at once and then reads the answers: two round trips
// (the client list, then everything else), whatever the number of windows.
// And the server is asked to report every change that could alter an answer
// (the client list and the frames on the root; each listed window's properties,
// mapping and end), so a pass that finds no report since the last one reuses
// its answers without asking at all. The answers serve the calls made from
// within a pass's visit; any other call asks the server.
class X11Windows final : public WindowSystem {
 public:
  ~X11Windows() override {
    if (connection_) xcb_disconnect(connection_);
  }

  void enumWindows(const std::function<bool(uintptr_t)>& visit) override {
    std::shared_ptr<const PassAnswers> pass;
    {
      std::lock_guard lock(mutex_);
      if (!connect()) return;
      takeReports();
      if (xcb_connection_has_error(connection_)) {
        // The server went away since the last call; a new one may be there.
        drop();
        if (!connect()) return;
      }
      pass = lastPass_;
      if (!pass) {
        auto answers = std::make_shared<PassAnswers>();
        answers->clients = topLevelWindows(answers->fromClientList);
        watch(answers->clients);
        answers->facts = askAll(answers->clients);
        pass = lastPass_ = std::move(answers);
        settle();  // a report that came in meanwhile makes the next pass ask again
      }
      // A pass that reuses the answers sent nothing: the next pass's first read
      // takes whatever the server has reported by then.
    }
    currentPass_ = pass.get();
    for (uintptr_t window : pass->clients)
      if (!visit(window)) break;
    currentPass_ = nullptr;
  }
  uint32_t ownerProcess(uintptr_t window) override {
    return withFacts(window, [](const WindowFacts& facts) { return facts.pid; });
  }
  // A minimised window counts as visible, as on Windows: the app window stays
  // the recorded one while it is iconified, and a second start restores it.
  bool visible(uintptr_t window) override {
    return withFacts(window, [](const WindowFacts& facts) { return facts.viewable || facts.iconic; });
  }
  uintptr_t ownerWindow(uintptr_t window) override {
    return withFacts(window, [](const WindowFacts& facts) { return facts.transientFor; });
  }
  std::string className(uintptr_t window) override {
    return withFacts(window, [](const WindowFacts& facts) { return facts.ruleClass; });
  }
  bool titled(uintptr_t window) override {
    return withFacts(window, [](const WindowFacts& facts) { return facts.titled; });
  }
  bool exists(uintptr_t window) override {
    return window != 0 && withFacts(window, [](const WindowFacts& facts) { return facts.exists; });
  }
  bool minimized(uintptr_t window) override {
    return withFacts(window, [](const WindowFacts& facts) { return facts.iconic; });
  }
  void restore(uintptr_t window) override {
    std::lock_guard lock(mutex_);
    if (!connect()) return;
    xcb_map_window(connection_, static_cast<xcb_window_t>(window));
    settle();
  }
  void bringToTop(uintptr_t window) override {
    std::lock_guard lock(mutex_);
    if (!connect()) return;
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(connection_, static_cast<xcb_window_t>(window), XCB_CONFIG_WINDOW_STACK_MODE, &above);
    settle();
  }
  // The period is one plain timed wait on the end; the listener tells whether
  // the server reported anything meanwhile. With nothing reported, and the last
  // pass's answers still good, the search would find what it found, and is
  // spared.
  SearchWait waitForSearch(const OneShotSignal& end, std::chrono::steady_clock::time_point deadline) override {
    int server = -1;
    uint64_t connection = 0;
    {
      std::lock_guard lock(mutex_);
      if (connection_) server = xcb_get_file_descriptor(connection_);
      connection = connections_;
    }
    if (server < 0 || !listener_.listen(server, connection)) {
      listener_.stop();
      return WindowSystem::waitForSearch(end, deadline);
    }
    if (end.waitUntil(deadline)) return SearchWait::Ended;
    if (listener_.heard()) return SearchWait::Due;
    // Another thread's exchange may have taken a report meanwhile, or replaced the connection.
    std::lock_guard lock(mutex_);
    return connection_ && lastPass_ && connections_ == connection ? SearchWait::Quiet : SearchWait::Due;
  }
  bool setForeground(uintptr_t window) override {
    std::lock_guard lock(mutex_);
    if (!connect()) return false;
    // The window manager is asked to activate the window (a pager's request).
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.window = static_cast<xcb_window_t>(window);
    event.type = atoms_.activeWindow;
    event.format = 32;
    event.data.data32[0] = 2;
    event.data.data32[1] = XCB_CURRENT_TIME;
    const auto sent = xcb_send_event_checked(connection_, 0, root_,
                                             XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                             reinterpret_cast<const char*>(&event));
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(window), XCB_CURRENT_TIME);
    const auto error = own(xcb_request_check(connection_, sent));
    settle();
    return !error;
  }

 private:
  struct Atoms {
    xcb_atom_t clientList = 0, pid = 0, name = 0, state = 0, stateHidden = 0, activeWindow = 0, wmState = 0;
  };

  // What `read` takes from the facts of one window: from the current pass when
  // this thread is in one (read in place, as a pass asks several times of each
  // window), else asked now.
  template <class Read>
  std::invoke_result_t<Read, const WindowFacts&> withFacts(uintptr_t window, Read read) {
    if (currentPass_) {
      const auto known = currentPass_->facts.find(window);
      if (known != currentPass_->facts.end()) return read(known->second);
    }
    std::lock_guard lock(mutex_);
    if (!connect()) return read(WindowFacts{});
    const auto result = read(askAll({window})[window]);
    settle();
    return result;
  }

  // The top-level windows: the window manager's client list, or, where the
  // manager keeps none (weston's), the root's children and the windows one level
  // inside each, where a reparenting manager puts a client in its frame. Which
  // of them are the browser's is for the search's own tests to tell.
  std::vector<uintptr_t> topLevelWindows(bool& fromClientList) {
    // A client list of up to 64 Ki windows, far beyond any desktop's.
    const PropertyReply list = answer(ask(root_, atoms_.clientList, XCB_ATOM_WINDOW, 1 << 16));
    std::vector<uintptr_t> windows;
    fromClientList = list && list->type == XCB_ATOM_WINDOW;
    if (fromClientList) {
      for (uint32_t window : values32(list)) windows.push_back(window);
      return windows;
    }
    const std::vector<xcb_window_t> children = childrenOf({root_}).front();
    const std::vector<std::vector<xcb_window_t>> inside = childrenOf(children);
    for (size_t i = 0; i < children.size(); ++i) {
      windows.push_back(children[i]);
      windows.insert(windows.end(), inside[i].begin(), inside[i].end());
    }
    return windows;
  }

  // The children of each window, in stacking order; all asked before any answer is read.
  std::vector<std::vector<xcb_window_t>> childrenOf(const std::vector<xcb_window_t>& parents) {
    std::vector<xcb_query_tree_cookie_t> asked;
    asked.reserve(parents.size());
    for (xcb_window_t parent : parents) asked.push_back(xcb_query_tree(connection_, parent));
    std::vector<std::vector<xcb_window_t>> children;
    children.reserve(parents.size());
    for (xcb_query_tree_cookie_t cookie : asked)
      children.push_back(heldChildren(own(xcb_query_tree_reply(connection_, cookie, nullptr)).get()));
    return children;
  }

  // Every question for every window is sent before the first answer is read.
  std::unordered_map<uintptr_t, WindowFacts> askAll(const std::vector<uintptr_t>& windows) {
    struct Questions {
      xcb_get_window_attributes_cookie_t attributes;
      xcb_get_property_cookie_t pid, transientFor, wmClass, name, legacyName, wmState, netState;
    };
    std::vector<Questions> asked;
    asked.reserve(windows.size());
    for (uintptr_t handle : windows) {
      const auto window = static_cast<xcb_window_t>(handle);
      asked.push_back({xcb_get_window_attributes(connection_, window),
                       ask(window, atoms_.pid, XCB_ATOM_CARDINAL, kOneWord),
                       ask(window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, kOneWord),
                       ask(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, kClassWords),
                       ask(window, atoms_.name, XCB_GET_PROPERTY_TYPE_ANY, kOneWord),
                       ask(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, kOneWord),
                       ask(window, atoms_.wmState, atoms_.wmState, kOneWord),
                       ask(window, atoms_.state, XCB_ATOM_ATOM, kStateWords)});
    }
    std::unordered_map<uintptr_t, WindowFacts> facts;
    for (size_t i = 0; i < windows.size(); ++i) {
      const Questions& q = asked[i];
      WindowFacts& f = facts[windows[i]];
      const auto attributes = own(xcb_get_window_attributes_reply(connection_, q.attributes, nullptr));
      f.exists = attributes != nullptr;
      f.viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
      const auto pid = values32(answer(q.pid));
      f.pid = pid.empty() ? 0 : pid.front();
      const auto owner = values32(answer(q.transientFor));
      f.transientFor = owner.empty() ? 0 : owner.front();
      // WM_CLASS holds the instance name and the class name, each ended by a NUL.
      const std::string wmClass = text(answer(q.wmClass));
      if (const size_t end = wmClass.find('\0'); end != std::string::npos) {
        const std::string x11Class = wmClass.substr(end + 1, wmClass.find('\0', end + 1) - end - 1);
        if (f.exists && !x11Class.empty()) f.ruleClass = ruleClassOf(wmClass.substr(0, end), x11Class);
      }
      const auto name = answer(q.name);
      const auto legacyName = answer(q.legacyName);
      f.titled = (name && heldPropertyBytes(*name) > 0) || (legacyName && heldPropertyBytes(*legacyName) > 0);
      const auto wmState = values32(answer(q.wmState));
      const auto netState = values32(answer(q.netState));
      f.iconic = (!wmState.empty() && wmState.front() == kIconicState) ||
                 std::find(netState.begin(), netState.end(), atoms_.stateHidden) != netState.end();
    }
    return facts;
  }

  // Asks for at most `words` 4-byte words of the property's value.
  xcb_get_property_cookie_t ask(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint32_t words) {
    return xcb_get_property(connection_, 0, window, property, type, 0, words);
  }
  PropertyReply answer(xcb_get_property_cookie_t cookie) {
    return own(xcb_get_property_reply(connection_, cookie, nullptr));
  }

  bool connect() {
    if (connection_) return true;
    if (triedWithoutDisplay_) return false;
    const char* display = std::getenv("DISPLAY");
    triedWithoutDisplay_ = !display;
    // Only the user's own server is searched and asked to raise a window.
    auto server = connectUserXServer(display ? display : "");
    if (!server) return false;
    XAuthorisation& authorisation = server->authorisation;
    xcb_auth_info_t auth{static_cast<int>(authorisation.name.size()), authorisation.name.data(),
                         static_cast<int>(authorisation.data.size()), authorisation.data.data()};
    xcb_connection_t* connection =
        xcb_connect_to_fd(server->socket.release(), authorisation.name.empty() ? nullptr : &auth);
    if (xcb_connection_has_error(connection)) {
      xcb_disconnect(connection);
      return false;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (unsigned i = 0; i < server->screen && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) {
      xcb_disconnect(connection);
      return false;
    }
    connection_ = connection;
    ++connections_;
    root_ = screens.data->root;
    lastPass_.reset();
    watched_.clear();
    const uint32_t rootEvents[] = {XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, rootEvents);
    const char* names[] = {"_NET_CLIENT_LIST",     "_NET_WM_PID",        "_NET_WM_NAME", "_NET_WM_STATE",
                           "_NET_WM_STATE_HIDDEN", "_NET_ACTIVE_WINDOW", "WM_STATE"};
    xcb_atom_t* slots[] = {&atoms_.clientList,  &atoms_.pid,          &atoms_.name,   &atoms_.state,
                           &atoms_.stateHidden, &atoms_.activeWindow, &atoms_.wmState};
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const char* name : names)
      cookies.push_back(xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::string_view(name).size()), name));
    for (size_t i = 0; i < cookies.size(); ++i) {
      const auto reply = own(xcb_intern_atom_reply(connection_, cookies[i], nullptr));
      *slots[i] = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
    return true;
  }

  // Asks to hear of every change to these windows, and stops listening to
  // windows no longer listed. Sent before the questions about them, so that a
  // change is either seen by the answers or reported after them.
  void watch(const std::vector<uintptr_t>& windows) {
    std::unordered_set<uintptr_t> listed(windows.begin(), windows.end());
    const uint32_t events[] = {XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    for (uintptr_t window : windows)
      if (watched_.insert(window).second)
        xcb_change_window_attributes(connection_, static_cast<xcb_window_t>(window), XCB_CW_EVENT_MASK, events);
    std::erase_if(watched_, [&](uintptr_t window) { return !listed.contains(window); });
  }

  // Takes the server's reports: a change that could alter an answer marks the
  // last pass's answers stale. Nothing piles up over a long run.
  void takeReports() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      if (altersAnswers(*event)) lastPass_.reset();
      std::free(event);
    }
  }

  // Whether a report can change what a pass found. A browser at work and the
  // window manager change other properties all the time (user time, opaque
  // region, the stacking list, the active window) and move and resize their
  // windows; none of those is asked, so a pass keeps its answers through them.
  // Stacking counts only where the root's children are searched in stacking
  // order. Failed requests (a window that went away, say) report their errors
  // the same way; those change nothing.
  bool altersAnswers(const xcb_generic_event_t& event) const {
    switch (event.response_type & ~kSentEvent) {
      case 0: return false;
      case XCB_PROPERTY_NOTIFY: return asked(reinterpret_cast<const xcb_property_notify_event_t&>(event).atom);
      case XCB_CONFIGURE_NOTIFY:
      case XCB_GRAVITY_NOTIFY:
      case XCB_CIRCULATE_NOTIFY: return !lastPass_ || !lastPass_->fromClientList;
      default: return true;
    }
  }
  bool asked(xcb_atom_t property) const {
    for (xcb_atom_t read :
         {atoms_.clientList, atoms_.pid, atoms_.name, atoms_.state, atoms_.wmState,
          xcb_atom_t{XCB_ATOM_WM_TRANSIENT_FOR}, xcb_atom_t{XCB_ATOM_WM_CLASS}, xcb_atom_t{XCB_ATOM_WM_NAME}})
      if (property == read) return true;
    return false;
  }

  // After every exchange: requests go out, reports are taken, and a connection
  // that broke is dropped, so that the next call connects anew.
  void settle() {
    xcb_flush(connection_);
    takeReports();
    if (xcb_connection_has_error(connection_)) drop();
  }

  void drop() {
    xcb_disconnect(connection_);
    connection_ = nullptr;
  }

  std::mutex mutex_;
  xcb_connection_t* connection_ = nullptr;
  uint64_t connections_ = 0;  // made so far: tells a new connection from the last
  ReportListener listener_;   // the waiting thread's own
  xcb_window_t root_ = 0;
  Atoms atoms_;
  bool triedWithoutDisplay_ = false;
  // The last pass's answers, good until the server reports a change: none
  // before the first pass and after any report. Passes share them, unchanged.
  std::shared_ptr<const PassAnswers> lastPass_;
  std::unordered_set<uintptr_t> watched_;
  // The facts of the pass this thread is visiting, if any.
  static thread_local const PassAnswers* currentPass_;
};

thread_local const PassAnswers* X11Windows::currentPass_ = nullptr;

}  // namespace

WindowSystem& systemWindows() {
  static X11Windows windows;
  return windows;
}

}  // namespace kestrimora
