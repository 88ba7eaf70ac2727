/*
 * Converts the update record to a line of JSON and back, and loads or replaces the file that holds
 * it. Decoding starts from an empty record and fills in the fields that pass their checks, so one
 * bad field does not cost the others; only the pending update stands or falls as a whole. Encoding
 * leaves out what is absent, which decoding then reads as the default.
 */
#include "update/update_record.h"

#include <climits>
#include <nlohmann/json.hpp>
#include <vector>

#include "base/files.h"

namespace kestrimora {
namespace {

constexpr size_t kRecordLimit = 4096;

std::optional<Version> versionField(const nlohmann::json& object, const char* name) {
  const auto field = object.find(name);
  if (field == object.end() || !field->is_string()) return std::nullopt;
  return parseVersion(field->get<std::string>());
}

// Seconds since the epoch; a number that is not a whole one, or that no
// signed 64-bit time holds, reads as absent.
std::optional<int64_t> timeField(const nlohmann::json& object, const char* name) {
  const auto field = object.find(name);
  if (field == object.end() || !field->is_number_integer()) return std::nullopt;
  // The parser keeps non-negative integers as unsigned, so 9223372036854775808 gets this far and
  // would turn negative in the conversion below. Negative integers skip this test and are returned
  // as they are.
  if (field->is_number_unsigned() && field->get<uint64_t>() > uint64_t(INT64_MAX)) return std::nullopt;
  return field->get<int64_t>();
}

// All five members must be present and well formed, or there is no pending update at all.
std::optional<PendingUpdate> pendingField(const nlohmann::json& object) {
  const auto field = object.find("pending");
  if (field == object.end() || !field->is_object()) return std::nullopt;
  const auto& pending = *field;
  const auto version = versionField(pending, "version"), from = versionField(pending, "from");
  const auto size = pending.find("size"), sha256 = pending.find("sha256"), attempts = pending.find("attempts");
  // Each iterator is compared with end before it is dereferenced, so the order within each pair
  // matters. The unsigned test refuses negative numbers and fractions.
  if (!version || !from || size == pending.end() || !size->is_number_unsigned() || sha256 == pending.end() ||
      !sha256->is_string() || attempts == pending.end() || !attempts->is_number_unsigned())
    return std::nullopt;
  const auto& hash = sha256->get_ref<const std::string&>();
  // Exactly 64 lower-case hex digits; upper case is refused. This also keeps the value free of
  // characters that the encoder would have to escape.
  if (hash.size() != 64 || hash.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
  // The attempts are capped while still 64 bits wide, so a huge count cannot overflow the int: 2
  // stays 2, and 5000000000 becomes 3.
  return PendingUpdate{*version, *from, size->get<uint64_t>(), sha256->get<std::string>(),
                       static_cast<int>(std::min<uint64_t>(attempts->get<uint64_t>(), kSetupAttemptLimit))};
}

}  // namespace

UpdateRecord loadUpdateRecord(const std::string& path) {
  const auto text = readWholeFile(path, kRecordLimit);
  // No text, for whatever reason, gives the same result as an empty record.
  return text ? decodeUpdateRecord(*text) : UpdateRecord{};
}

bool saveUpdateRecord(const std::string& path, const UpdateRecord& record) {
  return replaceFile(path, encodeUpdateRecord(record));
}

UpdateRecord decodeUpdateRecord(std::string_view text) {
  UpdateRecord record;
  // The null is the unused parser callback; false turns exceptions off, so malformed text comes
  // back as a discarded value.
  const auto json = nlohmann::json::parse(text.data(), text.data() + text.size(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return record;
  record.lastCheck = timeField(json, "lastCheck");
  record.lastValid = timeField(json, "lastValid");
  // Without a usable serial the field keeps its default of 0.
  if (const auto serial = json.find("highestSerial"); serial != json.end() && serial->is_number_unsigned())
    record.highestSerial = serial->get<uint64_t>();
  record.pending = pendingField(json);
  record.givenUp = versionField(json, "givenUp");
  record.givenUpAt = timeField(json, "givenUpAt");
  return record;
}

std::string encodeUpdateRecord(const UpdateRecord& record) {
  // Written by hand, as the window record is: every value is a number, a
  // version or hex, none needs escaping.
  std::vector<std::string> fields;
  // Adds the quotes and nothing else: a field with free text would need escaping of its own.
  const auto text = [](const std::string& value) { return "\"" + value + "\""; };
  if (record.lastCheck) fields.push_back("\"lastCheck\":" + std::to_string(*record.lastCheck));
  if (record.lastValid) fields.push_back("\"lastValid\":" + std::to_string(*record.lastValid));
  // Zero is left out, and its absence reads back as zero.
  if (record.highestSerial) fields.push_back("\"highestSerial\":" + std::to_string(record.highestSerial));
  if (record.pending) {
    const PendingUpdate& pending = *record.pending;
    fields.push_back("\"pending\":{\"version\":" + text(pending.version.text()) +
                     ",\"from\":" + text(pending.from.text()) + ",\"size\":" + std::to_string(pending.size) +
                     ",\"sha256\":" + text(pending.sha256) + ",\"attempts\":" + std::to_string(pending.attempts) + "}");
  }
  if (record.givenUp) fields.push_back("\"givenUp\":" + text(record.givenUp->text()));
  if (record.givenUpAt) fields.push_back("\"givenUpAt\":" + std::to_string(*record.givenUpAt));
  std::string json = "{";
  // The text is longer than the opening brace only after the first field, so the comma goes
  // between fields. An empty record gives {} and a newline.
  for (const std::string& field : fields) json += (json.size() > 1 ? "," : "") + field;
  return json + "}\n";
}

}  // namespace kestrimora
