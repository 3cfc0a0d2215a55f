/*
 * Runs transfers in the background, with one thread and one line of jobs per TiVo, and keeps them
 * on disk so a restart can take them up again. Add, Retry and Restore put a job in its worker's
 * line; Work takes the next queued one and RunJob carries it through its attempts. Jobs, workers
 * and observers are shared between threads under mutex_, which Save and Enqueue expect to be held
 * already. A change is made and copied under the lock, and observers hear of it only after
 * unlocking.
 */
#include "transfers/TransferQueue.h"

#include "os/log/log.h"
#include "transfers/TransferRecord.h"

using os::Level;
using os::Log;

namespace {

// Failures a later attempt may not meet.
bool MayPass(const TransferOutcome& outcome) {
  switch (outcome.failure) {
    case os::net::FetchFailure::kDropped:
    case os::net::FetchFailure::kStalled:
    case os::net::FetchFailure::kUnreachable:
    case os::net::FetchFailure::kBusy:
      return true;
    default:
      return false;
  }
}

}  // namespace

const char* TransferStateName(TransferState state) {
  switch (state) {
    case TransferState::kQueued:
      return "queued";
    case TransferState::kRunning:
      return "running";
    case TransferState::kDone:
      return "done";
    case TransferState::kFailed:
      return "failed";
    case TransferState::kRefused:
      return "refused";
    case TransferState::kCancelled:
      return "cancelled";
  }
  return "failed";
}

// A state missing from this list would have a name but no way back, and ParseTransferRecord would
// drop the jobs saved in it. An unknown name gives nothing.
std::optional<TransferState> TransferStateNamed(std::string_view name) {
  for (TransferState state : {TransferState::kQueued, TransferState::kRunning, TransferState::kDone,
                              TransferState::kFailed, TransferState::kRefused, TransferState::kCancelled}) {
    if (name == TransferStateName(state)) return state;
  }
  return std::nullopt;
}

TransferQueue::TransferQueue(os::fs::FileSystem& files, std::string folder, TransferRetries retries,
                             TransferStore store)
    : files_(files), folder_(std::move(folder)), retries_(retries), store_(std::move(store)) {
  if (!store_.recordPath.empty()) Restore();
}

// Half-written files go before the jobs are queued: Enqueue starts threads at once, and a new
// run's part could otherwise be deleted under it. Without a readable record the queue starts
// empty.
void TransferQueue::Restore() {
  // Only this queue writes in the folder: a part there now was left by a stopped run.
  for (const auto& entry : files_.ListDirectory(folder_).value_or(std::vector<os::fs::DirectoryEntry>())) {
    for (const char* made : {".TiVo.part", ".mpg.part", ".ts.part"}) {
      if (entry.name.ends_with(made)) files_.RemoveFile(folder_ + "/" + entry.name);
    }
  }
  std::optional<std::string> text = files_.ReadFile(store_.recordPath, size_t{16} << 20);
  if (!text) return;
  std::optional<std::vector<SavedTransfer>> saved = ParseTransferRecord(*text);
  if (!saved) {
    Log(Level::Error, "The transfers record %s cannot be read; it starts anew", store_.recordPath.c_str());
    return;
  }
  std::lock_guard lock(mutex_);
  for (SavedTransfer& transfer : *saved) {
    auto job = std::make_shared<Job>();
    job->status = std::move(transfer.status);
    job->access = std::move(transfer.access);
    job->recording = std::move(transfer.recording);
    // New numbers must not repeat those read back, ended jobs included: with saved jobs 3 and 7,
    // next_ ends at 8.
    next_ = std::max(next_, job->status.id + 1);
    jobs_.push_back(job);
    if (job->status.state == TransferState::kQueued || job->status.state == TransferState::kRunning) {
      // A job that was running when the last run stopped starts again from its first byte. The
      // record holds no MAK, so it is fetched here; an ended job goes without until Retry brings
      // one.
      job->status.state = TransferState::kQueued;
      job->status.progress.bytes = 0;
      if (store_.makFor) job->access.mak = store_.makFor(job->status.tivo);
      Enqueue(job);
    }
  }
}

// Each call writes the whole list. Once ending_ is set nothing is written, so a job the destructor
// interrupts still stands as queued or running in the record, and the next Restore queues it
// again. A failed write is only logged; the queue goes on in memory.
void TransferQueue::Save() {
  if (store_.recordPath.empty() || ending_) return;
  std::vector<SavedTransfer> saved;
  for (const auto& job : jobs_) {
    SavedTransfer transfer{job->status, job->access, job->recording};
    transfer.access.mak.clear();  // a secret: never on this disk
    saved.push_back(std::move(transfer));
  }
  const std::string folder = store_.recordPath.substr(0, store_.recordPath.rfind('/'));
  if (!files_.MakeDirectories(folder, 0700) ||
      !files_.WriteFileAtomically(store_.recordPath, TransferRecordText(saved), 0600)) {
    Log(Level::Error, "The transfers record %s cannot be written", store_.recordPath.c_str());
  }
}

void TransferQueue::Enqueue(const std::shared_ptr<Job>& job) {
  Worker& worker = workers_[job->status.tivo];
  worker.jobs.push_back(job);
  if (!worker.running) {
    // A thread that found no more work has ended, or is about to without the lock.
    if (worker.thread.joinable()) worker.thread.join();
    worker.running = true;
    worker.thread =
        std::jthread([this, identity = job->status.tivo](const std::stop_token& stop) { Work(identity, stop); });
  }
}

TransferQueue::~TransferQueue() {
  // Moved out under the lock but joined without it, when this local map is destroyed at the end of
  // the body: joining under mutex_ would deadlock with a worker that needs it to finish. Observers
  // may still be called during that wait.
  std::map<std::string, Worker> workers;
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
    for (const auto& job : jobs_) job->cancel = true;
    workers.swap(workers_);
  }
  for (auto& [identity, worker] : workers) worker.thread.request_stop();
  wake_.notify_all();
  // Joined as they go: each ends at its job's next piece or at once when waiting.
}

void TransferQueue::Observe(Observer observer) {
  std::lock_guard lock(mutex_);
  observers_.push_back(std::move(observer));
}

uint64_t TransferQueue::Add(const std::string& identity, const TivoAccess& access, const Recording& recording,
                            TransferFormat format) {
  auto job = std::make_shared<Job>();
  job->access = access;
  job->recording = recording;
  job->status.tivo = identity;
  job->status.recording = RecordingId(recording);
  job->status.format = format;
  job->status.title =
      recording.episodeTitle.empty() ? recording.title : recording.title + " - " + recording.episodeTitle;
  job->status.progress.expected = static_cast<uint64_t>(recording.sourceBytes);
  TransferStatus told;
  {
    std::lock_guard lock(mutex_);
    job->status.id = next_++;
    jobs_.push_back(job);
    Enqueue(job);
    Save();
    told = job->status;
  }
  wake_.notify_all();
  Tell(told);
  return told.id;
}

bool TransferQueue::Cancel(uint64_t id) {
  std::shared_ptr<Job> job;
  TransferStatus told;
  {
    std::lock_guard lock(mutex_);
    for (const auto& each : jobs_) {
      if (each->status.id == id) job = each;
    }
    if (!job) return false;
    const TransferState state = job->status.state;
    if (state != TransferState::kQueued && state != TransferState::kRunning) return false;
    job->cancel = true;
    if (state == TransferState::kRunning) return true;  // told when its run stops
    job->status.state = TransferState::kCancelled;
    Save();
    told = job->status;
  }
  wake_.notify_all();
  Tell(told);
  return true;
}

bool TransferQueue::Retry(uint64_t id, const std::string& mak) {
  TransferStatus told;
  {
    std::lock_guard lock(mutex_);
    std::shared_ptr<Job> job;
    for (const auto& each : jobs_) {
      if (each->status.id == id) job = each;
    }
    if (!job) return false;
    const TransferState state = job->status.state;
    if (state != TransferState::kFailed && state != TransferState::kRefused && state != TransferState::kCancelled)
      return false;
    job->cancel = false;
    job->access.mak = mak;
    job->status.state = TransferState::kQueued;
    job->status.attempts = 0;
    job->status.error.clear();
    job->status.progress = TransferProgress{.expected = job->status.progress.expected};
    Enqueue(job);
    Save();
    told = job->status;
  }
  wake_.notify_all();
  Tell(told);
  return true;
}

std::vector<TransferStatus> TransferQueue::Status() const {
  std::lock_guard lock(mutex_);
  std::vector<TransferStatus> statuses;
  for (const auto& job : jobs_) statuses.push_back(job->status);
  return statuses;
}

// Takes mutex_ only to copy the list, so the caller must not hold it. The observers run unlocked
// and may themselves call Status, Cancel or Retry. Add, Cancel and Retry tell on their caller's
// thread, so two threads may tell in another order than they made their changes.
void TransferQueue::Tell(const TransferStatus& status) {
  std::vector<Observer> observers;
  {
    std::lock_guard lock(mutex_);
    observers = observers_;
  }
  for (const Observer& observer : observers) observer(status);
}

// `change` runs under mutex_, so it must not call back into the queue.
void TransferQueue::Update(Job& job, const std::function<void(TransferStatus&)>& change) {
  TransferStatus told;
  {
    std::lock_guard lock(mutex_);
    const TransferStatus before = job.status;
    change(job.status);
    // Progress alone is not written down: a job read back starts from its beginning.
    if (job.status.state != before.state || job.status.attempts != before.attempts ||
        job.status.error != before.error || job.status.path != before.path) {
      Save();
    }
    told = job.status;
  }
  Tell(told);
}

void TransferQueue::Work(const std::string& identity, const std::stop_token& stop) {
  while (!stop.stop_requested()) {
    std::shared_ptr<Job> job;
    {
      std::lock_guard lock(mutex_);
      Worker& worker = workers_[identity];
      // Drops jobs cancelled while they waited, and doubles: a job cancelled in line and then
      // retried stands there twice, runs at its first entry, and has normally ended by the second.
      while (!worker.jobs.empty() && worker.jobs.front()->status.state != TransferState::kQueued)
        worker.jobs.pop_front();
      if (worker.jobs.empty()) {
        // Cleared under the lock that found the line empty, so Enqueue either adds to a line this
        // thread will still look at or knows to start a new thread.
        worker.running = false;  // a new job starts a new thread
        return;
      }
      job = worker.jobs.front();
      worker.jobs.pop_front();
      // Set under the lock that took the job, so Cancel finds it either queued, and ends it
      // itself, or running, and only flags it.
      job->status.state = TransferState::kRunning;
    }
    RunJob(*job, stop);
  }
}

void TransferQueue::RunJob(Job& job, const std::stop_token& stop) {
  std::chrono::milliseconds wait = retries_.firstWait;
  for (int attempt = 1;; ++attempt) {
    Update(job, [&](TransferStatus& status) {
      status.state = TransferState::kRunning;
      status.attempts = attempt;
    });
    // Run reads the job without mutex_. That holds because recording and format do not change once
    // the job is in line, and Retry replaces the MAK only after the job has ended.
    TransferOutcome outcome = TransferJob::Run(
        job.recording, job.access, job.status.format, folder_, files_,
        [&](const TransferProgress& progress) { Update(job, [&](TransferStatus& s) { s.progress = progress; }); },
        job.cancel);
    if (outcome.done) {
      Log(Level::Info, "Transfer of %s done: %s", job.status.title.c_str(), outcome.path.c_str());
      Update(job, [&](TransferStatus& s) {
        s.state = TransferState::kDone;
        s.path = outcome.path;
        s.error.clear();
      });
      return;
    }
    const bool cancelled = job.cancel || outcome.failure == os::net::FetchFailure::kCancelled;
    // With the default three attempts and 30 seconds, a dropped connection is tried again after 30
    // and then 60 seconds, and a third failure is final.
    const bool again = !cancelled && !outcome.refused && MayPass(outcome) && attempt < retries_.attempts;
    Log(Level::Error, "Transfer of %s %s: %s%s", job.status.title.c_str(), outcome.refused ? "refused" : "failed",
        outcome.error.c_str(), again ? "; it is tried again" : "");
    if (!again) {
      Update(job, [&](TransferStatus& s) {
        s.state = cancelled         ? TransferState::kCancelled
                  : outcome.refused ? TransferState::kRefused
                                    : TransferState::kFailed;
        s.error = cancelled ? "cancelled" : outcome.error;
      });
      return;
    }
    Update(job, [&](TransferStatus& s) { s.error = outcome.error; });
    // Waited out unless the job is cancelled or the queue ends meanwhile.
    std::unique_lock lock(mutex_);
    // The state stays running during the wait, which takes place on the TiVo's one worker, so its
    // other jobs stay in line meanwhile.
    wake_.wait_for(lock, stop, wait, [&] { return job.cancel.load(); });
    if (stop.stop_requested() || job.cancel) {
      // Update would lock mutex_ a second time and deadlock, so its steps are done here under the
      // lock already held.
      job.status.state = TransferState::kCancelled;
      job.status.error = "cancelled";
      Save();
      const TransferStatus told = job.status;
      lock.unlock();
      Tell(told);
      return;
    }
    wait *= 2;
  }
}
