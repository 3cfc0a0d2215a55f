/*
 * Runs sharing from start to stop. Start ends any previous run, makes a fresh server and gives it
 * to a new thread, where Run claims the port, loads the media, serves and cleans up. Stop tells
 * the server and the library to stop but leaves the last step to Stopped to the run; Start and End
 * also join its thread. State changes pass through Enter, which refuses backward steps under the
 * mutex, and Tell posts them to the observers on the main loop.
 */
#include "service/ServiceCore.h"

#include "library/music/musiclibrary.h"
#include "os/device/MachineNames.h"
#include "os/fs/fs.h"
#include "os/log/log.h"
#include "prefs/TervanePrefs.h"
#include "prefs/TivoDevice.h"
#include "service/SharedMedia.h"
#include "tivo/IntegerValue.h"

using os::Level;
using os::Log;

namespace {

// The addresses TiVos reach the server at: the machine's IPv4 ones, since it listens on
// IPv4 only (TiVos speak nothing else).
std::vector<std::string> ServedAddresses() {
  std::vector<std::string> served;
  for (std::string& address : os::device::ReadMachineNames().addresses) {
    if (address.find(':') == std::string::npos) served.push_back(std::move(address));
  }
  return served;
}

}  // namespace

ServiceCore::ServiceCore(TervanePrefs& prefs, os::RunLoop& loop, os::fs::FileSystem& files,
                         library::MusicLibrary& musicLibrary)
    : prefs_(prefs),
      loop_(loop),
      files_(files),
      beacon_(loop),
      bonjour_(prefs),
      library_(prefs, files, musicLibrary, renderSlots_, &renderCache_),
      transfers_(files, std::string(os::fs::kTransfersFolder), TransferRetries(),
                 TransferStore{"/var/mobile/Library/Tervane/transfers.json",
                               [this](const std::string& identity) {
                                 // An unset identity equals no string, so such records never
                                 // match. A matching record without a key is passed over, and an
                                 // empty string means that no key was found.
                                 for (const TivoDevice& tivo : prefs_.GetTivos()) {
                                   if (tivo.identity == identity && tivo.mak) return *tivo.mak;
                                 }
                                 return std::string();
                               }}),
      desk_(prefs, transfers_, files, "/var/mobile/Library/Tervane/tivos.json") {
  beacon_.setTervanePrefs(&prefs_);
  // Said once at launch, so TiVos learn of the server before sharing starts.
  beacon_.Announce();
}

ServiceCore::~ServiceCore() { End(); }

void ServiceCore::End() {
  Stop();
  JoinRun();
}

// The server is copied under the lock, but the join happens outside it: the run takes the same
// mutex in Enter, so joining while holding it would deadlock. Before the first Start there is
// neither server nor thread, and this does little more than stop an idle library.
void ServiceCore::JoinRun() {
  std::shared_ptr<TiVoHTTPServer> server;
  {
    std::lock_guard lock(mutex_);
    server = server_;
  }
  if (server) server->Stop();
  library_.Stop();
  if (run_.joinable()) run_.join();
}

void ServiceCore::Start() {
  Log(Level::Info, "Starting Service");
  beacon_.StartAnnouncing();
  // One run at a time: a run still going is stopped first. A stopped run ends promptly,
  // its accept and its connections woken.
  JoinRun();
  // Raised only after the old run is joined. If run 1 ends during this Start, its posted Stopped
  // carries 1 while runs_ is already 2, so observers go straight to the new Loading.
  const uint64_t run = ++runs_;
  stopAsked_ = false;
  auto server = std::make_shared<TiVoHTTPServer>(&prefs_, &beacon_);
  {
    std::lock_guard lock(mutex_);
    server_ = server;
    failure_.clear();
  }
  // Entered before the thread exists, so Loading is posted ahead of anything the run reports. The
  // port setting is likewise read here, on the main loop, and not by the run.
  Enter(run, ServiceState::kLoading);
  run_ = std::jthread([this, run, server, port = IntegerValue(prefs_.GetNetworkPort())] { Run(run, server, port); });
}

void ServiceCore::Run(uint64_t run, const std::shared_ptr<TiVoHTTPServer>& server, int port) {
  // The reason is stored before Stopped is entered, so an observer told of Stopped finds it in
  // LastFailure.
  if (std::optional<std::string> failure = server->Listen(port)) {
    {
      std::lock_guard lock(mutex_);
      failure_ = *failure;
    }
    Log(Level::Error, "Error: An error occurred while attempting to start the service.");
    Enter(run, ServiceState::kStopped);
    return;
  }
  // Connections wait in the kernel's queue until every catalogue is in.
  served_.Publish(library_.Load());
  // A Stop during the load may come before Load has stored its watcher, so the library is stopped
  // again here to let that watcher go.
  if (server->isStopped()) {
    // Told to stop while loading.
    library_.Stop();
    served_.Publish(nullptr);
    Log(Level::Info, "Service stopped");
    Enter(run, ServiceState::kStopped);
    return;
  }
  // Announced only once connections are taken: never a server that failed to start.
  std::string where;
  for (const std::string& address : ServedAddresses()) where += (where.empty() ? "" : ", ") + address;
  Log(Level::Info, "Sharing is on at %s, port %d", where.empty() ? "this machine" : where.c_str(), server->port());
  for (const SharingStatus::Folder& folder : SharedFolders()) {
    const std::string problem = folder.problem.empty() ? "" : " (cannot be read: " + folder.problem + ")";
    Log(Level::Info, "Sharing the %s: %s%s", folder.role.c_str(), folder.host.c_str(), problem.c_str());
  }
  bonjour_.Announce();
  library_.Follow(served_);
  Enter(run, ServiceState::kServing);
  Log(Level::Info, "Service running");
  // Holds this thread until the server is stopped; what follows is the run's cleanup.
  server->Serve(served_);
  // Changes nothing when Stop has already entered Stopping, so observers are told once.
  Enter(run, ServiceState::kStopping);
  bonjour_.Withdraw();
  // Stopping the library joins the following thread. It must come before the snapshot is cleared,
  // or a reload still finishing could publish its providers after the null.
  library_.Stop();
  served_.Publish(nullptr);
  Log(Level::Info, "Service stopped");
  Enter(run, ServiceState::kStopped);
}

// Does not wait for the run, though library_.Stop waits for a reload under way. Calling it again
// is harmless: stopAsked_ keeps the log line from repeating, and Enter ignores a state already
// reached.
void ServiceCore::Stop() {
  std::shared_ptr<TiVoHTTPServer> server;
  bool running;
  {
    std::lock_guard lock(mutex_);
    server = server_;
    running = state_ != ServiceState::kStopped;
  }
  if (running && !stopAsked_) Log(Level::Info, "Stopping Service");
  stopAsked_ = true;
  beacon_.StopAnnouncing();
  bonjour_.Withdraw();
  if (server) server->Stop();
  library_.Stop();
  if (running) {
    Enter(runs_, ServiceState::kStopping);
  } else {
    // Enter would drop a state that is already set, so Stopped is told directly and the caller
    // still gets its answer.
    Tell(runs_, ServiceState::kStopped);
  }
}

void ServiceCore::Enter(uint64_t run, ServiceState state) {
  {
    std::lock_guard lock(mutex_);
    // Each change is told once, and a run only goes forward: a Stop's report cannot undo
    // the run's own end, nor a run that was told to stop go on to serve.
    const bool back = (state_ == ServiceState::kStopped && state == ServiceState::kStopping) ||
                      (state_ == ServiceState::kStopping && state != ServiceState::kStopped);
    if (state == state_ || back) return;
    state_ = state;
  }
  Tell(run, state);
}

void ServiceCore::Tell(uint64_t run, ServiceState state) {
  // Only a weak reference travels with the report, so a pending one does not keep the core's
  // handle alive. The run number and the observers are read inside the posted task, on the main
  // loop, which is why they need no lock.
  std::weak_ptr<ServiceCore*> self = self_;
  loop_.Post([self, run, state] {
    auto core = self.lock();
    if (!core || run != (*core)->runs_) return;
    for (const Observer& observer : (*core)->observers_) observer(state);
  });
}

ServiceState ServiceCore::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::string ServiceCore::LastFailure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

int ServiceCore::port() const {
  std::lock_guard lock(mutex_);
  // Stays 0 while loading, although the port is claimed by then: callers take a nonzero port to
  // mean that connections are accepted.
  return server_ && state_ == ServiceState::kServing ? server_->port() : 0;
}

std::vector<SharingStatus::Folder> ServiceCore::SharedFolders() const {
  std::vector<SharingStatus::Folder> folders;
  for (std::string_view folder : os::fs::kSharedFolders) {
    // A folder that is not mounted is left out, not listed as a problem.
    if (!files_.IsMounted(folder)) continue;
    SharingStatus::Folder shared{std::string(os::fs::SharedFolderRole(folder)), files_.HostPath(folder).value_or(""),
                                 ""};
    shared.problem = os::fs::FolderProblem(shared.host).value_or("");
    folders.push_back(std::move(shared));
  }
  return folders;
}

std::vector<std::string> ServiceCore::FindingProblems() const {
  std::vector<std::string> problems;
  switch (bonjour_.health()) {
    case os::dnssd::Publisher::Health::kNoDaemon:
      problems.emplace_back(
          "Bonjour: no Avahi daemon is running, so TiVos that look for servers through Bonjour cannot find this "
          "one; it is announced as soon as the daemon starts.");
      break;
    case os::dnssd::Publisher::Health::kFailed:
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

// Takes no lock itself, because port and LastFailure lock the mutex, which is not recursive. The
// parts are therefore read one after another and may straddle a state change; accepting is derived
// from the port so that those two agree.
SharingStatus ServiceCore::Status() const {
  SharingStatus status;
  status.port = port();
  status.accepting = status.port != 0;
  status.addresses = ServedAddresses();
  SharedMedia::Counts counts = library_.GetCounts();
  status.photos = counts.photos;
  status.tracks = counts.tracks;
  status.loading = library_.IsLoading();
  if (status.loading) {
    library::ScanProgress scan = library_.MusicScanProgress();
    status.filesDone = scan.done;
    status.filesFound = scan.found;
  }
  status.failure = LastFailure();
  status.folders = SharedFolders();
  // Asked only while serving, since the shares are not announced before that.
  if (status.accepting) status.findingProblems = FindingProblems();
  return status;
}
