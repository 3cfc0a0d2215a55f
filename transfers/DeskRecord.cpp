#include "transfers/DeskRecord.h"

#include <nlohmann/json.hpp>

namespace {

constexpr int kVersion = 1;

// The string at `name`, or empty when there is none of that type.
std::string TextAt(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

std::string DeskRecord::BroughtKey(const std::string& tivo, const Recording& recording) {
  return tivo + "|" + recording.programId + "|" + std::to_string(static_cast<int64_t>(recording.captured));
}

std::string DeskRecordText(const DeskRecord& record) {
  nlohmann::json rules = nlohmann::json::array();
  for (const SeriesRule& rule : record.rules)
    rules.push_back({{"tivo", rule.tivo},
                     {"series", rule.series},
                     {"title", rule.title},
                     {"format", TransferFormatName(rule.format)}});
  return nlohmann::json{{"version", kVersion}, {"keys", record.keys}, {"rules", rules}, {"brought", record.brought}}
      .dump(1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<DeskRecord> ParseDeskRecord(const std::string& text) {
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object() || !json.contains("version") || json["version"] != kVersion)
    return std::nullopt;
  DeskRecord record;
  if (const auto keys = json.find("keys"); keys != json.end() && keys->is_object()) {
    for (const auto& [identity, key] : keys->items())
      if (key.is_string()) record.keys[identity] = key.get<std::string>();
  }
  if (const auto rules = json.find("rules"); rules != json.end() && rules->is_array()) {
    for (const nlohmann::json& rule : *rules) {
      if (!rule.is_object()) continue;
      SeriesRule read{TextAt(rule, "tivo"), TextAt(rule, "series"), TextAt(rule, "title"),
                      TransferFormatNamed(TextAt(rule, "format")).value_or(TransferFormat::kPlayable)};
      if (!read.tivo.empty() && !read.series.empty()) record.rules.push_back(std::move(read));
    }
  }
  if (const auto brought = json.find("brought"); brought != json.end() && brought->is_array()) {
    for (const nlohmann::json& key : *brought)
      if (key.is_string()) record.brought.insert(key.get<std::string>());
  }
  return record;
}
