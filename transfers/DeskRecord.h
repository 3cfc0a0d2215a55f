// What the transfers remember of the house across restarts, as JSON: each TiVo's key as
// first seen (pinned as SSH pins a host's), the series rules, and the recordings the rules
// have queued already (by TiVo, program id and capture date), so that each comes home once.
#pragma once

#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tivo/NowPlaying.h"
#include "transfers/TransferJob.h"

// "Transfer every new recording of this series" from one TiVo.
struct SeriesRule {
  std::string tivo;    // its identity
  std::string series;  // the recordings' SeriesId
  std::string title;   // the show's title, to show the rule by
  TransferFormat format = TransferFormat::kPlayable;

  // One rule per series of a TiVo, whatever its format.
  bool Covers(const std::string& identity, const std::string& seriesId) const {
    return tivo == identity && series == seriesId;
  }
  bool operator==(const SeriesRule&) const = default;
};

struct DeskRecord {
  std::map<std::string, std::string> keys;  // TiVo identity → its key, "sha256//..."
  std::vector<SeriesRule> rules;
  std::set<std::string> brought;  // BroughtKey of each recording a rule has queued

  // How a recording is remembered: its TiVo, program id and capture date.
  static std::string BroughtKey(const std::string& tivo, const Recording& recording);
};

std::string DeskRecordText(const DeskRecord& record);
// Nothing when the text is not such a record; an entry of another form is left out.
std::optional<DeskRecord> ParseDeskRecord(const std::string& text);
