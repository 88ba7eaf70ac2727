#include "instance/window_state.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/text.h"
#include "instance/app_window.h"
#include "services/data_folder.h"

namespace kestrimora {
namespace {

// Walks the document in order, so that of keys that differ only in letter case
// the last one written wins, as with exact repeats.
class StateReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  appState state;

  bool null() override { return store(std::nullopt); }
  bool boolean(bool) override { return other(); }
  bool number_integer(number_integer_t) override { return other(); }
  bool number_unsigned(number_unsigned_t value) override { return store(value); }
  bool number_float(number_float_t, const string_t&) override { return other(); }
  bool string(string_t&) override { return other(); }
  bool binary(binary_t&) override { return other(); }
  bool start_object(std::size_t) override {
    if (depth_ > 0 && !enter()) return false;
    ++depth_;
    field_ = Field::None;
    return true;
  }
  bool key(string_t& name) override {
    if (depth_ == 1) {
      const std::string lower = asciiLower(name);
      field_ = lower == "hwnd" ? Field::Hwnd : lower == "owner_pid" ? Field::OwnerPid : Field::None;
    }
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return false;  // the top level is an object or null
    if (!enter()) return false;
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  enum class Field { None, Hwnd, OwnerPid };

  // A value for one of the two fields must be an integer that fits (or null);
  // values of other keys are read and ignored. A bare top-level scalar fails.
  bool store(std::optional<uint64_t> value) {
    if (depth_ == 0) return !value;  // top-level null: a record of zeros
    if (depth_ != 1 || field_ == Field::None) return true;
    if (field_ == Field::Hwnd) state.HWND = value.value_or(0);
    if (field_ == Field::OwnerPid) {
      if (value.value_or(0) > std::numeric_limits<uint32_t>::max()) return false;
      state.OwnerPID = static_cast<uint32_t>(value.value_or(0));
    }
    return true;
  }
  bool other() { return depth_ >= 1 && (depth_ > 1 || field_ == Field::None); }
  bool enter() { return depth_ > 1 || field_ == Field::None; }

  int depth_ = 0;
  Field field_ = Field::None;
};

}  // namespace

std::optional<appState> decodeAppState(std::string_view json) {
  StateReader reader;
  if (!nlohmann::json::sax_parse(json, &reader, nlohmann::json::input_format_t::json, true)) return std::nullopt;
  return reader.state;
}

std::string encodeAppState(const appState& state) {
  return "{\"hwnd\":" + std::to_string(state.HWND) + ",\"owner_pid\":" + std::to_string(state.OwnerPID) + "}";
}

std::string stateFile() { return appDataFile(kStateFileName); }

WindowStateRead readWindowState(WindowSystem& windows) {
  // The record is a few dozen bytes; a file of more than this was not written by us.
  constexpr size_t kStateFileLimit = 4096;
  const auto content = readWholeFile(stateFile(), kStateFileLimit);
  if (!content) return {};
  const auto state = decodeAppState(*content);
  if (!state) return {};
  const auto handle = static_cast<uintptr_t>(state->HWND);
  return {handle, validAppHWND(handle, state->OwnerPID, windows)};
}

void writeWindowState(uintptr_t hwnd, WindowSystem& windows) {
  // The record has always been replaced this way: readers find the complete
  // old record, no file for a moment (which reads as no window), or the new one.
  replaceFile(stateFile(), encodeAppState({hwnd, windows.ownerProcess(hwnd)}), Replacement::RemovingFirst);
}

}  // namespace kestrimora
