#include "transfers/TransferQueue.h"

#include "os/log/log.h"

using os::Level;
using os::Log;

namespace {

// Failures a later attempt may not meet.
bool MayPass(const TransferOutcome& outcome) {
  switch (outcome.failure) {
    case os::net::FetchFailure::kDropped:
    case os::net::FetchFailure::kStalled:
    case os::net::FetchFailure::kUnreachable:
      return true;
    case os::net::FetchFailure::kOther:
      return outcome.error == "the TiVo is busy with another transfer";
    default:
      return false;
  }
}

}  // namespace

TransferQueue::TransferQueue(os::fs::FileSystem& files, std::string folder, TransferRetries retries)
    : files_(files), folder_(std::move(folder)), retries_(retries) {}

TransferQueue::~TransferQueue() {
  std::map<std::string, Worker> workers;
  {
    std::lock_guard lock(mutex_);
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

uint64_t TransferQueue::Add(const std::string& identity, const TivoAccess& access, const Recording& recording) {
  auto job = std::make_shared<Job>();
  job->access = access;
  job->recording = recording;
  job->status.tivo = identity;
  job->status.title =
      recording.episodeTitle.empty() ? recording.title : recording.title + " - " + recording.episodeTitle;
  job->status.progress.expected = static_cast<uint64_t>(recording.sourceBytes);
  TransferStatus told;
  {
    std::lock_guard lock(mutex_);
    job->status.id = next_++;
    jobs_.push_back(job);
    Worker& worker = workers_[identity];
    worker.jobs.push_back(job);
    if (!worker.running) {
      // A thread that found no more work has ended, or is about to without the lock.
      if (worker.thread.joinable()) worker.thread.join();
      worker.running = true;
      worker.thread = std::jthread([this, identity](const std::stop_token& stop) { Work(identity, stop); });
    }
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

void TransferQueue::Tell(const TransferStatus& status) {
  std::vector<Observer> observers;
  {
    std::lock_guard lock(mutex_);
    observers = observers_;
  }
  for (const Observer& observer : observers) observer(status);
}

void TransferQueue::Update(Job& job, const std::function<void(TransferStatus&)>& change) {
  TransferStatus told;
  {
    std::lock_guard lock(mutex_);
    change(job.status);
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
      while (!worker.jobs.empty() && worker.jobs.front()->status.state != TransferState::kQueued)
        worker.jobs.pop_front();
      if (worker.jobs.empty()) {
        worker.running = false;  // a new job starts a new thread
        return;
      }
      job = worker.jobs.front();
      worker.jobs.pop_front();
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
    TransferOutcome outcome = TransferJob::Run(
        job.recording, job.access, folder_, files_,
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
    wake_.wait_for(lock, stop, wait, [&] { return job.cancel.load(); });
    if (stop.stop_requested() || job.cancel) {
      job.status.state = TransferState::kCancelled;
      job.status.error = "cancelled";
      const TransferStatus told = job.status;
      lock.unlock();
      Tell(told);
      return;
    }
    wait *= 2;
  }
}
