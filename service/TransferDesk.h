// The transfers as the house sees them: every known TiVo with its Now Playing list (read on
// demand, kept in memory with when it was read, read again every few minutes while a
// screen shows the lists or while the TiVo has a series rule), each TiVo's certificate key
// pinned when first seen, the series rules, and the transfers asked for, into the queue.
// The Transfers tab and the screen server's JSON interface are both its clients.
//
// A TiVo whose address is not on this machine's networks (a forged beacon can name any) is
// read only when a person asks for it; nothing here contacts it by itself.
//
// Threads: any thread for every call; the lists are read one at a time on a thread the desk
// owns, which tells the observers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "os/fs/fs.h"
#include "prefs/TivoDevice.h"
#include "transfers/DeskRecord.h"
#include "transfers/NowPlayingList.h"
#include "transfers/TransferQueue.h"

class TervanePrefs;

// Whether a TiVo took its Media Access Key the last time its list was asked for.
enum class MakCheck { kUntried, kWorks, kRefused };

struct TivoSummary {
  std::string identity;
  std::string name;
  std::string address;
  bool hasMak = false;
  MakCheck mak = MakCheck::kUntried;
  bool keyChanged = false;  // it showed another certificate than the one pinned
  bool reading = false;
  std::time_t readAt = 0;  // when its list was read last; 0: never
  std::string error;       // why the last read failed, in words; empty when it did not
  size_t recordings = 0;
};

struct TivoRecordings {
  TivoSummary tivo;
  std::vector<Recording> recordings;
};

class TransferDesk {
 public:
  static constexpr std::chrono::minutes kRefreshEvery{5};
  // How long a person's wait for a first list lasts at most.
  static constexpr std::chrono::seconds kReadPatience{90};

  // `recordPath` (a phone path in `files`) keeps the keys, rules and what the rules have
  // brought; `httpsPort` is where TiVos serve their lists (443; other in tests). All
  // outlive the desk.
  TransferDesk(TervanePrefs& prefs, TransferQueue& queue, os::fs::FileSystem& files, std::string recordPath,
               int httpsPort = 443);
  // Stops the reading thread and waits for it.
  ~TransferDesk();
  // Ends every ReadNow's wait at once; the process is ending.
  void Close();
  TransferDesk(const TransferDesk&) = delete;
  TransferDesk& operator=(const TransferDesk&) = delete;

  // Told after each list read (or failed), each change of rules (on the desk's thread) and
  // each change of a transfer (on the queue's).
  void Observe(std::function<void()> observer);

  // The known TiVos: every device of a TiVo platform, and any other with a MAK.
  std::vector<TivoSummary> Tivos() const;
  // One TiVo with its list as last read; nothing for an unknown identity.
  std::optional<TivoRecordings> Recordings(const std::string& identity) const;
  // A person asks for a TiVo's list again; false for an unknown identity.
  bool Refresh(const std::string& identity);
  // A person asks for every list again.
  void RefreshAll();
  // Refresh, then waits (at most kReadPatience) until that read has ended.
  std::optional<TivoRecordings> ReadNow(const std::string& identity);
  // While true, the lists are read again every kRefreshEvery (and at once when older).
  void SetWatching(bool watching);

  // Queues a recording of a TiVo's list as last read: the transfer's number, or why not.
  std::variant<uint64_t, std::string> Transfer(const std::string& identity, const std::string& recordingId,
                                               TransferFormat format);
  // Queues again a transfer that ended without its recording; false when it cannot be.
  bool Retry(uint64_t transfer);
  bool Cancel(uint64_t transfer) { return queue_.Cancel(transfer); }
  std::vector<TransferStatus> Transfers() const { return queue_.Status(); }

  // Stores the TiVo's MAK and reads its list with it; false for an unknown identity or an
  // empty key.
  bool SetMak(const std::string& identity, const std::string& mak);
  // Forgets the key pinned for a TiVo (it was replaced or reset): the next read pins anew.
  bool ForgetKey(const std::string& identity);

  std::vector<SeriesRule> Rules() const;
  // A rule for the series of `recordingId` on the TiVo's list, its recordings to come home
  // in `format` (a rule there already takes it): empty, or why not.
  std::string AddRule(const std::string& identity, const std::string& recordingId, TransferFormat format);
  bool RemoveRule(const std::string& identity, const std::string& series);

 private:
  struct Listing {
    MakCheck mak = MakCheck::kUntried;
    bool keyChanged = false;
    bool reading = false;
    std::time_t readAt = 0;
    std::string error;
    uint64_t reads = 0;  // reads ended so far
    std::vector<Recording> recordings;
  };

  // The known TiVo with `identity`, with its MAK; nothing when there is none.
  std::optional<TivoDevice> Device(const std::string& identity) const;
  TivoSummary SummaryOf(const TivoDevice& device) const;  // under mutex_
  TivoAccess AccessOf(const TivoDevice& device) const;    // under mutex_
  // The reading thread: the reads asked for, and every kRefreshEvery a round.
  void ReadLoop(const std::stop_token& stop);
  void ReadList(const TivoDevice& device);
  // The recordings of `identity`'s list its rules want and have not had, now marked as
  // had, each with its rule's format. Under mutex_.
  std::vector<std::pair<Recording, TransferFormat>> Wanted(const std::string& identity);
  void Save();  // under mutex_
  void Tell();

  TervanePrefs& prefs_;
  TransferQueue& queue_;
  os::fs::FileSystem& files_;
  const std::string recordPath_;
  const int httpsPort_;
  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable_any wake_;
  std::vector<std::function<void()>> observers_;
  std::map<std::string, Listing> listings_;
  DeskRecord record_;
  std::deque<std::string> asked_;  // identities a person asked to read, in turn
  bool watching_ = false;
  bool closed_ = false;
  std::chrono::steady_clock::time_point nextRound_;
  std::jthread reader_;  // last: stopped and joined before the rest goes
};
