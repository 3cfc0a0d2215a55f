/*
 * Keeps the last-read recording list of each TiVo, the pinned certificate keys and the series
 * rules, and turns requests and rules into entries of the transfer queue. Callers put identities
 * into asked_ and wake the reader thread, which also starts a round of its own when nextRound_
 * comes. ReadList fetches one list, files the result in listings_, queues what the rules want and
 * tells the observers. The state shared between threads is held under mutex_, which is released
 * for network reads, for queueing and for telling observers. Keys, rules and the marks of what was
 * brought are saved as they change; the lists live in memory.
 */
#include "service/TransferDesk.h"

#include <algorithm>

#include "os/log/log.h"
#include "os/net/LocalNetwork.h"
#include "prefs/TervanePrefs.h"

using os::Level;
using os::Log;

namespace {

constexpr size_t kMostRecordBytes = size_t{4} << 20;
constexpr size_t kMostMakDigits = 20;

// The identity is required because listings, pinned keys and rules are all filed under it. Beyond
// that, either a platform beginning with "tcd" or a stored key is enough, so a device with an
// unfamiliar platform counts once someone has given it a key.
bool IsTivo(const TivoDevice& device) {
  if (!device.identity || device.identity->empty()) return false;
  return device.platform.value_or("").starts_with("tcd") || !device.mak.value_or("").empty();
}

std::string NameOf(const TivoDevice& device) {
  const std::string name = device.machine_name.value_or("");
  return name.empty() ? device.identity.value_or("") : name;
}

// Why a read failed, as the screen says it.
std::string ReadError(const NowPlayingRead& read, const std::string& address) {
  switch (read.failure) {
    case os::net::FetchFailure::kUnauthorized:
      return "The TiVo refused its Media Access Key. Check it (on the TiVo: Settings, Account & System "
             "Information, Media Access Key) and enter it again in the TiVo's details.";
    case os::net::FetchFailure::kKeyChanged:
      return "Its certificate is not the one it showed when first seen: another machine may be answering at " +
             address + ". If the TiVo was replaced or reset, forget its certificate.";
    case os::net::FetchFailure::kUnreachable:
    case os::net::FetchFailure::kStalled:
      return "It cannot be reached at " + address + ". Is it on?";
    default:
      return "Its list cannot be read: " + read.error + ".";
  }
}

// The result points into the vector given, so it holds only until that list is replaced or
// cleared. Callers look it up under mutex_ and copy what they need before letting go.
const Recording* Find(const std::vector<Recording>& recordings, const std::string& id) {
  for (const Recording& recording : recordings) {
    if (RecordingId(recording) == id) return &recording;
  }
  return nullptr;
}

}  // namespace

TransferDesk::TransferDesk(TervanePrefs& prefs, TransferQueue& queue, os::fs::FileSystem& files, std::string recordPath,
                           int httpsPort)
    : prefs_(prefs),
      queue_(queue),
      files_(files),
      recordPath_(std::move(recordPath)),
      httpsPort_(httpsPort),
      nextRound_(std::chrono::steady_clock::now()) {
  // The record is read before the reader thread starts, so the first round already knows the
  // pinned keys and the rules. Without a file the desk begins with an empty record and logs
  // nothing.
  if (std::optional<std::string> text = files_.ReadFile(recordPath_, kMostRecordBytes)) {
    if (std::optional<DeskRecord> record = ParseDeskRecord(*text))
      record_ = std::move(*record);
    else
      Log(Level::Error, "Transfers: %s cannot be read; the TiVos' keys and the series rules start anew",
          recordPath_.c_str());
  }
  reader_ = std::jthread([this](const std::stop_token& stop) { ReadLoop(stop); });
}

TransferDesk::~TransferDesk() {
  // Waiting ReadNow calls are let go first, then the reader is asked to stop. The join happens
  // when reader_ is destroyed, ahead of the members it uses; a list read under way is finished
  // first, as it is not given the stop token.
  Close();
  reader_.request_stop();
  wake_.notify_all();
}

void TransferDesk::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  wake_.notify_all();
}

void TransferDesk::Observe(std::function<void()> observer) {
  // The observer is copied into the queue's callback before the original is moved into observers_;
  // the other order would give the queue an empty function.
  queue_.Observe([observer](const TransferStatus&) { observer(); });
  std::lock_guard lock(mutex_);
  observers_.push_back(std::move(observer));
}

void TransferDesk::Tell() {
  std::vector<std::function<void()>> observers;
  {
    std::lock_guard lock(mutex_);
    // Copied so that the observers run without mutex_. One that calls Tivos or Recordings takes
    // that mutex itself and would deadlock if it were still held.
    observers = observers_;
  }
  for (const auto& observer : observers) observer();
}

std::optional<TivoDevice> TransferDesk::Device(const std::string& identity) const {
  for (TivoDevice& device : prefs_.GetTivos()) {
    if (device.identity == identity && IsTivo(device)) return device;
  }
  return std::nullopt;
}

TivoSummary TransferDesk::SummaryOf(const TivoDevice& device) const {
  TivoSummary summary;
  summary.identity = device.identity.value_or("");
  summary.name = NameOf(device);
  summary.address = device.address.value_or("");
  summary.hasMak = !device.mak.value_or("").empty();
  // Without a listing the defaults stand: key untried, never read, no recordings.
  if (auto found = listings_.find(summary.identity); found != listings_.end()) {
    const Listing& listing = found->second;
    summary.mak = listing.mak;
    summary.keyChanged = listing.keyChanged;
    summary.reading = listing.reading;
    summary.readAt = listing.readAt;
    summary.error = listing.error;
    summary.recordings = listing.recordings.size();
  }
  return summary;
}

TivoAccess TransferDesk::AccessOf(const TivoDevice& device) const {
  TivoAccess access;
  access.address = device.address.value_or("");
  access.mak = device.mak.value_or("");
  access.httpsPort = httpsPort_;
  // With no key on record pinnedKey stays unset, which is how ReadList recognises a first meeting
  // and keeps the key the TiVo shows.
  if (auto key = record_.keys.find(device.identity.value_or("")); key != record_.keys.end())
    access.pinnedKey = key->second;
  return access;
}

std::vector<TivoSummary> TransferDesk::Tivos() const {
  const std::vector<TivoDevice> devices = prefs_.GetTivos();
  std::lock_guard lock(mutex_);
  std::vector<TivoSummary> tivos;
  for (const TivoDevice& device : devices) {
    if (IsTivo(device)) tivos.push_back(SummaryOf(device));
  }
  return tivos;
}

std::optional<TivoRecordings> TransferDesk::Recordings(const std::string& identity) const {
  std::optional<TivoDevice> device = Device(identity);
  if (!device) return std::nullopt;
  std::lock_guard lock(mutex_);
  TivoRecordings found{SummaryOf(*device), {}};
  if (auto listing = listings_.find(identity); listing != listings_.end())
    found.recordings = listing->second.recordings;
  return found;
}

bool TransferDesk::Refresh(const std::string& identity) {
  if (!Device(identity)) return false;
  {
    std::lock_guard lock(mutex_);
    // An identity already waiting is not added twice. One being read has left the queue, so asking
    // again then earns another read.
    if (std::find(asked_.begin(), asked_.end(), identity) == asked_.end()) asked_.push_back(identity);
  }
  wake_.notify_all();
  return true;
}

void TransferDesk::RefreshAll() {
  for (const TivoSummary& tivo : Tivos()) Refresh(tivo.identity);
}

std::optional<TivoRecordings> TransferDesk::ReadNow(const std::string& identity) {
  uint64_t before = 0;
  {
    std::lock_guard lock(mutex_);
    // The count is taken before the request, so a read that ends before the wait begins is still
    // noticed: with before at 3, a count of 4 ends the wait at once. Failed reads count too. When
    // patience runs out or the desk closes, the caller gets the list as it stands.
    before = listings_[identity].reads;
  }
  if (!Refresh(identity)) return std::nullopt;
  {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, kReadPatience, [&] { return closed_ || listings_[identity].reads > before; });
  }
  return Recordings(identity);
}

void TransferDesk::SetWatching(bool watching) {
  {
    std::lock_guard lock(mutex_);
    watching_ = watching;
    if (!watching) return;
    const std::time_t now = std::time(nullptr);
    bool stale = false;
    for (const auto& [identity, listing] : listings_)
      stale = stale || now - listing.readAt >= std::chrono::seconds(kRefreshEvery).count();
    if (listings_.empty() || stale) nextRound_ = std::chrono::steady_clock::now();
  }
  wake_.notify_all();
}

void TransferDesk::ReadLoop(const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    // The wait's deadline is fixed at this copy. When SetWatching moves nextRound_ to now, the
    // predicate sees that the two differ and the thread wakes early instead of sleeping until the
    // old time.
    const auto round = nextRound_;
    wake_.wait_until(lock, stop, round, [&] {
      return !asked_.empty() || nextRound_ != round || std::chrono::steady_clock::now() >= nextRound_;
    });
    if (stop.stop_requested()) return;
    std::vector<std::string> due;
    // Requests go ahead of the timed round, one per pass, so a round that falls due waits until
    // asked_ is empty.
    if (!asked_.empty()) {
      due.push_back(asked_.front());
      asked_.pop_front();
    } else if (std::chrono::steady_clock::now() >= nextRound_) {
      // Set before the lists are read, so the five minutes run from the start of one round to the
      // next and slow TiVos do not stretch them.
      nextRound_ = std::chrono::steady_clock::now() + kRefreshEvery;
      const bool watching = watching_;
      std::vector<SeriesRule> rules = record_.rules;
      lock.unlock();
      // By itself the desk reads only TiVos on this machine's networks, and only those
      // someone looks at or has a rule for.
      for (const TivoDevice& device : prefs_.GetTivos()) {
        if (!IsTivo(device) || device.mak.value_or("").empty()) continue;
        const bool ruled = std::any_of(rules.begin(), rules.end(),
                                       [&](const SeriesRule& rule) { return rule.tivo == device.identity; });
        if ((watching || ruled) && os::net::IsOnLocalNetwork(device.address.value_or("")))
          due.push_back(*device.identity);
      }
      lock.lock();
    }
    for (const std::string& identity : due) {
      if (stop.stop_requested()) return;
      lock.unlock();
      // Looked up again because earlier reads may have taken a while: a TiVo removed meanwhile is
      // skipped, and a key entered meanwhile is used.
      if (std::optional<TivoDevice> device = Device(identity)) ReadList(*device);
      lock.lock();
    }
  }
}

void TransferDesk::ReadList(const TivoDevice& device) {
  const std::string identity = device.identity.value_or("");
  const std::string name = NameOf(device);
  TivoAccess access;
  {
    std::lock_guard lock(mutex_);
    access = AccessOf(device);
    listings_[identity].reading = true;
  }
  Tell();
  NowPlayingRead read;
  // Without a key the TiVo is not contacted at all. The steps below still run, so the read counts
  // as ended and waiting callers are released with an explanation.
  if (access.mak.empty()) {
    read.failure = os::net::FetchFailure::kOther;
  } else {
    read = NowPlayingList::Read(access);
  }
  std::vector<std::pair<Recording, TransferFormat>> wanted;
  {
    std::lock_guard lock(mutex_);
    Listing& listing = listings_[identity];
    listing.reading = false;
    // Counted whether the read succeeded or failed, since this is what ReadNow waits for.
    ++listing.reads;
    if (access.mak.empty()) {
      listing.error = "It has no Media Access Key yet: enter it in its details on the Devices tab.";
    } else if (read.failure == os::net::FetchFailure::kNone) {
      listing.recordings = std::move(read.recordings);
      listing.readAt = read.readAt;
      listing.error.clear();
      listing.mak = MakCheck::kWorks;
      listing.keyChanged = false;
      Log(Level::Info, "Transfers: read the list of %s: %zu recordings", name.c_str(), listing.recordings.size());
      // The first key seen is pinned and saved at once. An existing pin is not overwritten here;
      // ForgetKey has to remove it first.
      if (!access.pinnedKey && !read.serverKey.empty()) {
        record_.keys[identity] = read.serverKey;
        Save();
        Log(Level::Info, "Transfers: %s's certificate key is kept; a TiVo showing another is refused", name.c_str());
      }
      access.pinnedKey = record_.keys[identity];
      wanted = Wanted(identity);
    } else {
      listing.error = ReadError(read, access.address);
      // Other failures leave the verdict on the key alone: a TiVo that is merely switched off
      // stays at kWorks. Its recordings and readAt stay too, so the screen can go on showing the
      // old list beside the error.
      if (read.failure == os::net::FetchFailure::kUnauthorized) listing.mak = MakCheck::kRefused;
      if (read.failure == os::net::FetchFailure::kKeyChanged) {
        // What an impostor listed is nothing to transfer from.
        listing.keyChanged = true;
        listing.recordings.clear();
      }
      Log(Level::Error, "Transfers: the list of %s (%s) cannot be read: %s", name.c_str(), access.address.c_str(),
          read.error.c_str());
    }
  }
  // Wanted has already marked these as brought, so the next read of the same list does not queue
  // them again.
  for (const auto& [recording, format] : wanted) {
    Log(Level::Info, "Transfers: a series rule brings %s home", recording.title.c_str());
    queue_.Add(identity, access, recording, format);
  }
  wake_.notify_all();
  Tell();
}

std::vector<std::pair<Recording, TransferFormat>> TransferDesk::Wanted(const std::string& identity) {
  std::vector<std::pair<Recording, TransferFormat>> wanted;
  const Listing& listing = listings_[identity];
  for (const Recording& recording : listing.recordings) {
    // One still recording is taken once it is whole; a copy-protected one never can be.
    if (recording.inProgress || recording.copyProtected || recording.seriesId.empty()) continue;
    auto rule = std::find_if(record_.rules.begin(), record_.rules.end(),
                             [&](const SeriesRule& each) { return each.Covers(identity, recording.seriesId); });
    // The rule is checked before the insert, so recordings no rule covers stay unmarked and a rule
    // added later can still take them. The insert succeeds only the first time, which keeps each
    // recording to one automatic transfer.
    if (rule == record_.rules.end() || !record_.brought.insert(DeskRecord::BroughtKey(identity, recording)).second)
      continue;
    wanted.emplace_back(recording, rule->format);
  }
  // One write for the whole batch, and none when nothing new was found.
  if (!wanted.empty()) Save();
  return wanted;
}

void TransferDesk::Save() {
  const std::string folder = recordPath_.substr(0, recordPath_.rfind('/'));
  // The directory and the file are open to their owner alone. A failed write is only logged:
  // record_ stays in force in memory, and the next Save writes it whole again.
  if (!files_.MakeDirectories(folder, 0700) || !files_.WriteFileAtomically(recordPath_, DeskRecordText(record_), 0600))
    Log(Level::Error, "Transfers: %s cannot be written", recordPath_.c_str());
}

std::variant<uint64_t, std::string> TransferDesk::Transfer(const std::string& identity, const std::string& recordingId,
                                                           TransferFormat format) {
  std::optional<TivoDevice> device = Device(identity);
  if (!device) return std::string("No TiVo has that identity.");
  if (device->mak.value_or("").empty()) return std::string("The TiVo has no Media Access Key yet.");
  Recording recording;
  TivoAccess access;
  {
    std::lock_guard lock(mutex_);
    auto listing = listings_.find(identity);
    const Recording* found = listing == listings_.end() ? nullptr : Find(listing->second.recordings, recordingId);
    if (!found) return std::string("The TiVo's list, as last read, has no such recording.");
    recording = *found;
    access = AccessOf(*device);
    // A recording asked for by hand is marked as brought as well, so a series rule does not fetch
    // it a second time. One already marked is still queued, since a person may want it again.
    if (record_.brought.insert(DeskRecord::BroughtKey(identity, recording)).second) Save();
  }
  return queue_.Add(identity, access, recording, format);
}

bool TransferDesk::Retry(uint64_t transfer) {
  for (const TransferStatus& status : queue_.Status()) {
    if (status.id != transfer) continue;
    std::optional<TivoDevice> device = Device(status.tivo);
    // The key comes from the settings as they are now, so a transfer that failed on a wrong key
    // can succeed once SetMak has corrected it.
    return device && queue_.Retry(transfer, device->mak.value_or(""));
  }
  return false;
}

bool TransferDesk::SetMak(const std::string& identity, const std::string& mak) {
  // Accepts 1 to 20 digits and nothing else: "12 34" is refused for its space, and so is a key of
  // 21 digits.
  if (mak.empty() || mak.size() > kMostMakDigits || mak.find_first_not_of("0123456789") != std::string::npos)
    return false;
  if (!prefs_.SetTivoMak(identity, mak)) return false;
  // Kept at once, so that a service stopped by a power cut still knows it.
  prefs_.SavePreferences();
  {
    std::lock_guard lock(mutex_);
    // The verdict on the old key says nothing about the new one, so it goes back to untried until
    // the read requested below ends.
    listings_[identity].mak = MakCheck::kUntried;
  }
  return Refresh(identity);
}

bool TransferDesk::ForgetKey(const std::string& identity) {
  std::optional<TivoDevice> device = Device(identity);
  if (!device) return false;
  {
    std::lock_guard lock(mutex_);
    record_.keys.erase(identity);
    // The warning goes at once, without waiting for the read. With the pin erased, that read takes
    // the first-meeting path in ReadList.
    listings_[identity].keyChanged = false;
    Save();
  }
  Log(Level::Info, "Transfers: %s's certificate key is forgotten; the next read keeps the one it shows",
      NameOf(*device).c_str());
  return Refresh(identity);
}

std::vector<SeriesRule> TransferDesk::Rules() const {
  std::lock_guard lock(mutex_);
  return record_.rules;
}

std::string TransferDesk::AddRule(const std::string& identity, const std::string& recordingId, TransferFormat format) {
  std::optional<TivoDevice> device = Device(identity);
  if (!device) return "No TiVo has that identity.";
  std::vector<std::pair<Recording, TransferFormat>> wanted;
  TivoAccess access;
  {
    std::lock_guard lock(mutex_);
    auto listing = listings_.find(identity);
    const Recording* found = listing == listings_.end() ? nullptr : Find(listing->second.recordings, recordingId);
    if (!found) return "The TiVo's list, as last read, has no such recording.";
    if (found->seriesId.empty()) return "The recording belongs to no series.";
    SeriesRule rule{identity, found->seriesId, found->title, format};
    // When a rule already covers the series, it stays as it is with its own format, and the call
    // still succeeds.
    if (std::none_of(record_.rules.begin(), record_.rules.end(),
                     [&](const SeriesRule& each) { return each.Covers(identity, rule.series); })) {
      record_.rules.push_back(rule);
      Save();
      Log(Level::Info, "Transfers: every new recording of %s on %s will come home", rule.title.c_str(),
          NameOf(*device).c_str());
    }
    access = AccessOf(*device);
    // Recordings already on the list are taken now, not just future ones. Without a key Wanted is
    // not called, because it would mark them as brought with nothing to fetch them; they wait for
    // a read that succeeds.
    if (!access.mak.empty()) wanted = Wanted(identity);
  }
  for (const auto& [recording, queuedFormat] : wanted) queue_.Add(identity, access, recording, queuedFormat);
  Tell();
  return {};
}

bool TransferDesk::RemoveRule(const std::string& identity, const std::string& series) {
  {
    std::lock_guard lock(mutex_);
    auto gone = std::remove_if(record_.rules.begin(), record_.rules.end(),
                               [&](const SeriesRule& rule) { return rule.tivo == identity && rule.series == series; });
    if (gone == record_.rules.end()) return false;
    // The marks of what was brought stay, so adding the rule again does not repeat those
    // transfers. Transfers already queued are left to run.
    record_.rules.erase(gone, record_.rules.end());
    Save();
  }
  Tell();
  return true;
}
