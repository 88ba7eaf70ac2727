/*
 * Finds Windows procedures by name at first use and keeps their addresses. The enumerator passed
 * in indexes both a constant table of names and a parallel array of slots, where a once flag lets
 * one thread do the lookup while others wait for its result.
 */
#include "base/win32_procs.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <mutex>

namespace kestrimora::win32 {
namespace {

struct Entry {
  const wchar_t* library;
  const char* name;
};

// Rows must follow the order of the Proc enumerators, since the value is the index. Too many rows
// do not compile; too few leave null names at the end.
constexpr std::array<Entry, static_cast<size_t>(Proc::Count)> kTable{{
    {L"user32.dll", "MessageBoxW"},
    {L"user32.dll", "EnumWindows"},
    {L"user32.dll", "GetWindowThreadProcessId"},
    {L"user32.dll", "GetWindow"},
    {L"user32.dll", "GetClassNameW"},
    {L"user32.dll", "IsWindow"},
    {L"user32.dll", "IsWindowVisible"},
    {L"user32.dll", "IsIconic"},
    {L"user32.dll", "ShowWindow"},
    {L"user32.dll", "SetForegroundWindow"},
    {L"user32.dll", "BringWindowToTop"},
    {L"user32.dll", "GetWindowTextLengthW"},
    {L"user32.dll", "AllowSetForegroundWindow"},
    {L"kernel32.dll", "CreateMutexW"},
    {L"kernel32.dll", "CloseHandle"},
    {L"kernel32.dll", "CreateEventW"},
    {L"kernel32.dll", "OpenEventW"},
    {L"kernel32.dll", "SetEvent"},
    {L"kernel32.dll", "WaitForSingleObject"},
}};

struct Slot {
  std::once_flag once;
  void* address = nullptr;
  std::atomic<int> lookups{0};
};

// Built on the first call, so it is ready even for callers that run during static initialisation.
std::array<Slot, kTable.size()>& slots() {
  static std::array<Slot, kTable.size()> table;
  return table;
}

}  // namespace

void* procAddress(Proc proc) {
  const auto index = static_cast<size_t>(proc);
  Slot& slot = slots()[index];
  // A failed lookup also completes the once flag, so null is remembered and not tried again.
  std::call_once(slot.once, [&] {
    slot.lookups.fetch_add(1);
    // LoadLibraryW keeps the library mapped for the life of the process, which is
    // what a procedure address kept for the whole run needs.
    if (HMODULE module = LoadLibraryW(kTable[index].library))
      slot.address = reinterpret_cast<void*>(GetProcAddress(module, kTable[index].name));
  });
  return slot.address;
}

// Starts no lookup itself: 0 until the procedure is first asked for. The counter is atomic because
// this read does not pass through the once flag.
int lookupCount(Proc proc) { return slots()[static_cast<size_t>(proc)].lookups.load(); }

}  // namespace kestrimora::win32
