/*
 * Ties the beacons, the Bonjour announcement, the shared library and one thread of the HTTP server
 * into a single switch. Start gives the server an observer and launches the thread; when the
 * server reports that it accepts connections, the observer announces it and lets the library
 * replace the providers as they change, and when the run ends it undoes both. Stop asks for the
 * end, and End also waits for it. Status gathers its facts afresh from these members at each call.
 */
#include "service/SharingService.h"

#include "platform/device/MachineNames.h"
#include "platform/fs/fs.h"
#include "platform/log/log.h"
#include "platform/musiclibrary/musiclibrary.h"
#include "prefs/TervanePrefs.h"
#include "service/SharedMedia.h"

using platform::Level;
using platform::Log;

namespace {

// The addresses TiVos reach the server at: the machine's IPv4 ones, since it listens on
// IPv4 only (TiVos speak nothing else).
std::vector<std::string> ServedAddresses() {
  std::vector<std::string> served;
  for (std::string& address : platform::device::ReadMachineNames().addresses) {
    if (address.find(':') == std::string::npos) served.push_back(std::move(address));
  }
  return served;
}

}  // namespace

SharingService::SharingService(TervanePrefs& prefs, platform::RunLoop& loop)
    : prefs_(prefs), beacon_(loop), bonjour_(prefs), library_(prefs, renderSlots_, &renderCache_) {
  beacon_.setTervanePrefs(&prefs_);
  server_.initialize();
  server_.setTervanePrefs(&prefs_);
  server_.setBeacon(&beacon_);
  server_.setProviderLoader([this] { return library_.Load(); });
}

SharingService::~SharingService() { End(); }

// Stop returns while the thread may still be running, so the join does the waiting. Before the
// first Start, or after an earlier End, there is nothing to join and the call just repeats Stop.
void SharingService::End() {
  Stop();
  if (run_.joinable()) run_.join();
}

uint64_t SharingService::Start() {
  beacon_.start();
  // One run at a time: a run still going is stopped first. A stopped run ends promptly,
  // its accept and its connections woken.
  if (run_.joinable()) {
    server_.stop();
    // The join comes before the observer is replaced below, so the old run reports its end through
    // its own observer and under its own number.
    run_.join();
  }
  // Captured by value in the observer: the first run reports as 1, the next as 2, however far
  // runs_ has moved since.
  const uint64_t run = ++runs_;
  server_.setRunObserver([this, run](bool accepting) {
    // Announced only while connections are taken: never a server that failed to start.
    if (accepting) {
      // Where a person or a TiVo finds it, said once per run.
      std::string where;
      for (const std::string& address : ServedAddresses()) where += (where.empty() ? "" : ", ") + address;
      Log(Level::Info, "Sharing is on at %s, port %d", where.empty() ? "this machine" : where.c_str(),
          server_.GetListeningPort());
      for (const SharingStatus::Folder& folder : SharedFolders()) {
        const std::string problem = folder.problem.empty() ? "" : " (cannot be read: " + folder.problem + ")";
        Log(Level::Info, "Sharing the %s: %s%s", folder.role.c_str(), folder.host.c_str(), problem.c_str());
      }
      bonjour_.Announce();
      library_.Follow([this](std::shared_ptr<const ContentProviders> providers) {
        server_.ReplaceProviders(std::move(providers));
      });
    } else {
      // A run that ends by itself, without Stop, also has its announcement and the following of
      // its library taken down here.
      bonjour_.Withdraw();
      library_.Stop();
    }
    if (observer_) observer_(run, accepting);
  });
  run_ = std::jthread([this] { server_.ServeForever(); });
  return run;
}

std::vector<SharingStatus::Folder> SharingService::SharedFolders() {
  std::vector<SharingStatus::Folder> folders;
  for (std::string_view folder : platform::fs::kSharedFolders) {
    if (!platform::fs::IsMounted(folder)) continue;
    SharingStatus::Folder shared{std::string(platform::fs::SharedFolderRole(folder)),
                                 platform::fs::HostPath(folder).value_or(""), ""};
    shared.problem = platform::fs::FolderProblem(shared.host).value_or("");
    folders.push_back(std::move(shared));
  }
  return folders;
}

std::vector<std::string> SharingService::FindingProblems() const {
  std::vector<std::string> problems;
  switch (bonjour_.health()) {
    case platform::dnssd::Publisher::Health::kNoDaemon:
      problems.emplace_back(
          "Bonjour: no Avahi daemon is running, so TiVos that look for servers through Bonjour cannot find this "
          "one; it is announced as soon as the daemon starts.");
      break;
    case platform::dnssd::Publisher::Health::kFailed:
      problems.emplace_back("Bonjour: the announcement failed; the log says why.");
      break;
    default:
      break;
  }
  if (const int failed = beacon_.FailedSendsInARow(); failed > 0) {
    problems.push_back("Beacons: the last " + std::to_string(failed) +
                       " could not be sent, so TiVos that listen for them may not find this server; the log says why.");
  }
  return problems;
}

SharingStatus SharingService::Status() const {
  SharingStatus status;
  // Read once, so that the port and the finding problems below go by the same answer that is
  // reported.
  status.accepting = server_.isStarted();
  status.port = status.accepting ? server_.GetListeningPort() : 0;
  status.addresses = ServedAddresses();
  SharedMedia::Counts counts = library_.GetCounts();
  status.photos = counts.photos;
  status.tracks = counts.tracks;
  status.loading = library_.IsLoading();
  if (status.loading) {
    platform::ScanProgress scan = platform::MusicLibrary::sharedMusicLibrary().Progress();
    status.filesDone = scan.done;
    status.filesFound = scan.found;
  }
  status.failure = server_.LastFailure();
  status.folders = SharedFolders();
  if (status.accepting) status.findingProblems = FindingProblems();
  return status;
}

void SharingService::Stop() {
  // Beacons and announcement go first, so that TiVos are no longer invited while the server
  // closes.
  beacon_.stop();
  bonjour_.Withdraw();
  library_.Stop();
  server_.stop();
}
