// The in-place JSON reader accepts exactly the texts the JSON library accepts
// (within its nesting bound), and reads the same strings, integers and member
// names from them.
#include <algorithm>
#include <climits>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "base/json_reader.h"

namespace {

void check(bool holds) {
  if (!holds) __builtin_trap();
}

// Reads `text` with the reader as its value's kind asks, and compares with the library's tree.
void compareValue(std::string_view text, const nlohmann::json& tree) {
  kestrimora::JsonReader in(text);
  switch (in.next()) {
    case kestrimora::JsonReader::Kind::String: {
      std::string decoded;
      check(in.readString(decoded) && in.atEnd() && decoded == tree.get<std::string>());
      break;
    }
    case kestrimora::JsonReader::Kind::Number: {
      std::optional<long long> integer;
      check(in.readNumber(integer) && in.atEnd());
      if (integer)
        check(tree.is_number_integer() && tree.get<long long>() == *integer);
      else
        check(tree.is_number_float() || (tree.is_number_unsigned() && tree.get<unsigned long long>() > LLONG_MAX));
      break;
    }
    case kestrimora::JsonReader::Kind::Object: {
      std::set<std::string> keys;
      check(in.readObject([&](std::string_view key, kestrimora::JsonReader& value) {
        keys.emplace(key);
        return value.skipValue();
      }) && in.atEnd());
      std::set<std::string> treeKeys;
      for (const auto& member : tree.items()) treeKeys.insert(member.key());
      check(keys == treeKeys);
      break;
    }
    default: break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  // The library takes a NUL for the end of its input; the messages read never hold one.
  std::string_view text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));
  kestrimora::JsonReader in(text);
  const bool accepted = in.skipValue() && in.atEnd();
  const bool shallow = size_t(std::count_if(text.begin(), text.end(), [](char c) { return c == '[' || c == '{'; })) <=
                       kestrimora::kMaxJsonDepth;
  const auto tree = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (accepted || shallow) check(accepted == !tree.is_discarded());
  if (accepted) compareValue(text, tree);
  return 0;
}
