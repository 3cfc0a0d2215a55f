/*
 * Turns the queue's jobs into JSON text and back. TransferRecordText and ParseTransferRecord are a
 * pair, as are RecordingJson and RecordingOf: both sides must agree on field names and types. A
 * text that is not JSON or lacks the list of transfers is rejected whole, while an unreadable job
 * costs only that job. What follows from other fields, such as the status's title and the expected
 * size, is not written but derived again on reading.
 */
#include "transfers/TransferRecord.h"

#include <nlohmann/json.hpp>

namespace {

// A record with another number, or with none, is rejected whole, so raising this makes the queue
// start without the jobs of older records.
constexpr int kVersion = 1;

nlohmann::json RecordingJson(const Recording& r) {
  return {{"title", r.title},
          {"episodeTitle", r.episodeTitle},
          {"description", r.description},
          {"channel", r.channel},
          {"station", r.station},
          {"captured", static_cast<int64_t>(r.captured)},
          {"durationMs", r.durationMs},
          {"sourceBytes", r.sourceBytes},
          {"highDefinition", r.highDefinition},
          {"copyProtected", r.copyProtected},
          {"inProgress", r.inProgress},
          {"seriesId", r.seriesId},
          {"programId", r.programId},
          {"contentUrl", r.contentUrl},
          {"detailsUrl", r.detailsUrl}};
}

// at() throws when a field is missing and get() when its type does not fit; ParseTransferRecord
// catches either and drops the job. A new field read this way would therefore lose the jobs saved
// before it existed, unless it is read with a default, as the format is.
Recording RecordingOf(const nlohmann::json& j) {
  Recording r;
  r.title = j.at("title").get<std::string>();
  r.episodeTitle = j.at("episodeTitle").get<std::string>();
  r.description = j.at("description").get<std::string>();
  r.channel = j.at("channel").get<std::string>();
  r.station = j.at("station").get<std::string>();
  r.captured = static_cast<std::time_t>(j.at("captured").get<int64_t>());
  r.durationMs = j.at("durationMs").get<int64_t>();
  r.sourceBytes = j.at("sourceBytes").get<int64_t>();
  r.highDefinition = j.at("highDefinition").get<bool>();
  r.copyProtected = j.at("copyProtected").get<bool>();
  r.inProgress = j.at("inProgress").get<bool>();
  r.seriesId = j.at("seriesId").get<std::string>();
  r.programId = j.at("programId").get<std::string>();
  r.contentUrl = j.at("contentUrl").get<std::string>();
  r.detailsUrl = j.at("detailsUrl").get<std::string>();
  return r;
}

}  // namespace

std::string TransferRecordText(const std::vector<SavedTransfer>& transfers) {
  nlohmann::json jobs = nlohmann::json::array();
  for (const SavedTransfer& t : transfers) {
    nlohmann::json tivo = {{"identity", t.status.tivo}, {"address", t.access.address}, {"port", t.access.httpsPort}};
    // Written only when there is one; on reading, a missing field leaves pinnedKey unset.
    if (t.access.pinnedKey) tivo["key"] = *t.access.pinnedKey;
    jobs.push_back({{"id", t.status.id},
                    {"tivo", tivo},
                    {"recording", RecordingJson(t.recording)},
                    {"state", TransferStateName(t.status.state)},
                    {"format", TransferFormatName(t.status.format)},
                    {"attempts", t.status.attempts},
                    {"error", t.status.error},
                    {"path", t.status.path},
                    {"bytes", t.status.progress.bytes}});
  }
  return nlohmann::json{{"version", kVersion}, {"transfers", jobs}}.dump(1);
}

std::optional<std::vector<SavedTransfer>> ParseTransferRecord(const std::string& text) {
  // With exceptions turned off, text that is not JSON comes back as a discarded value, tested
  // next.
  const nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
  if (record.is_discarded() || !record.is_object() || record.value("version", 0) != kVersion ||
      !record.contains("transfers") || !record["transfers"].is_array()) {
    return std::nullopt;
  }
  std::vector<SavedTransfer> transfers;
  for (const nlohmann::json& job : record["transfers"]) {
    try {
      SavedTransfer t;
      t.status.id = job.at("id").get<uint64_t>();
      const nlohmann::json& tivo = job.at("tivo");
      t.status.tivo = tivo.at("identity").get<std::string>();
      t.access.address = tivo.at("address").get<std::string>();
      t.access.httpsPort = tivo.at("port").get<int>();
      if (tivo.contains("key")) t.access.pinnedKey = tivo.at("key").get<std::string>();
      t.recording = RecordingOf(job.at("recording"));
      std::optional<TransferState> state = TransferStateNamed(job.at("state").get<std::string>());
      if (!state) continue;
      t.status.state = *state;
      t.status.attempts = job.at("attempts").get<int>();
      t.status.error = job.at("error").get<std::string>();
      t.status.path = job.at("path").get<std::string>();
      t.status.progress.bytes = job.at("bytes").get<uint64_t>();
      // Without the lower bound a size of -1 would become 18446744073709551615 expected bytes;
      // with it, 0.
      t.status.progress.expected = static_cast<uint64_t>(std::max<int64_t>(0, t.recording.sourceBytes));
      t.status.recording = RecordingId(t.recording);
      // A record of before playable transfers has none: its jobs were all .TiVo files.
      t.status.format = TransferFormatNamed(job.value("format", std::string("tivo"))).value_or(TransferFormat::kTivo);
      // Built the same way as in TransferQueue::Add, so that a job read back keeps its title.
      t.status.title =
          t.recording.episodeTitle.empty() ? t.recording.title : t.recording.title + " - " + t.recording.episodeTitle;
      transfers.push_back(std::move(t));
    } catch (const nlohmann::json::exception&) {
      // A job of another form is left out; the others are kept.
    }
  }
  return transfers;
}
