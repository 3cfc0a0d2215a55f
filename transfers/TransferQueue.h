// The transfers asked for, run one at a time per TiVo and several TiVos at once: each job
// is queued, runs (TransferJob), and ends done, failed (after its retries, with back-off,
// for what may pass: a dropped connection, a stall, a TiVo busy or out of reach), refused
// (the TiVo's or the disk's reason; never retried), or cancelled. Any job can be cancelled
// at any moment; a running one stops at its next piece.
//
// Threads: the calls from any thread; one worker thread per TiVo with work, owned by the
// queue, stopped and joined by the destructor. Observers are told on the workers' threads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "os/fs/fs.h"
#include "transfers/TransferJob.h"

enum class TransferState { kQueued, kRunning, kDone, kFailed, kRefused, kCancelled };
// "queued", "running", "done", "failed", "refused", "cancelled": the records' and the JSON
// interface's names.
const char* TransferStateName(TransferState state);
std::optional<TransferState> TransferStateNamed(std::string_view name);

struct TransferStatus {
  uint64_t id = 0;
  std::string tivo;  // its identity
  std::string title;
  std::string recording;  // its RecordingId
  TransferFormat format = TransferFormat::kPlayable;
  TransferState state = TransferState::kQueued;
  TransferProgress progress;
  int attempts = 0;
  std::string error;  // why it failed, was refused or is being tried again
  std::string path;   // the recording's file, once done
};

// How often a failed transfer is tried, and how long between.
struct TransferRetries {
  int attempts = 3;                            // in all, the first included
  std::chrono::milliseconds firstWait{30000};  // doubled after each failure
};

// Where the queue keeps its record across restarts, and how a job read back gets its TiVo's
// Media Access Key (which the record never holds).
struct TransferStore {
  std::string recordPath;  // a phone path; empty: nothing is kept
  std::function<std::string(const std::string& identity)> makFor;
};

class TransferQueue {
 public:
  using Observer = std::function<void(const TransferStatus&)>;

  // Transfers go into `folder` (a phone path) of `files`, which outlives the queue. With a
  // store, the jobs of the last run are read back: those that had not ended (a stop
  // interrupted them) are queued again, and what a stopped run left half-written in the
  // folder is removed.
  TransferQueue(os::fs::FileSystem& files, std::string folder, TransferRetries retries = TransferRetries(),
                TransferStore store = TransferStore());
  // Cancels what runs and waits for every worker.
  ~TransferQueue();
  TransferQueue(const TransferQueue&) = delete;
  TransferQueue& operator=(const TransferQueue&) = delete;

  // Told of every change of a job: its state, its progress, its end.
  void Observe(Observer observer);
  // Queues `recording` from the TiVo `identity`, to come home in `format`; the job's number.
  uint64_t Add(const std::string& identity, const TivoAccess& access, const Recording& recording,
               TransferFormat format);
  // False when there is no such job or it has ended already.
  bool Cancel(uint64_t id);
  // Queues again a job that ended without its recording (failed, refused or cancelled),
  // from its first byte, with the TiVo's Media Access Key of now. False for any other job.
  bool Retry(uint64_t id, const std::string& mak);
  // Every job, in the order they were added.
  std::vector<TransferStatus> Status() const;

 private:
  struct Job {
    TransferStatus status;
    TivoAccess access;
    Recording recording;
    std::atomic<bool> cancel{false};
  };
  struct Worker {
    std::deque<std::shared_ptr<Job>> jobs;
    bool running = false;  // its thread takes jobs
    std::jthread thread;
  };
  // The work of one TiVo's thread: its jobs in turn, until none is left or the queue ends.
  void Work(const std::string& identity, const std::stop_token& stop);
  // One job, with its retries.
  void RunJob(Job& job, const std::stop_token& stop);
  void Tell(const TransferStatus& status);
  void Update(Job& job, const std::function<void(TransferStatus&)>& change);
  // Queues `job` on its TiVo's worker, starting one when none runs. Under mutex_.
  void Enqueue(const std::shared_ptr<Job>& job);
  // Reads the record back; at construction.
  void Restore();
  // Writes the record, when there is a store and the queue is not ending. Under mutex_.
  void Save();

  os::fs::FileSystem& files_;
  const std::string folder_;
  const TransferRetries retries_;
  const TransferStore store_;
  bool ending_ = false;       // the destructor runs: what stops now was interrupted, not cancelled
  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable_any wake_;
  std::vector<Observer> observers_;
  std::vector<std::shared_ptr<Job>> jobs_;
  std::map<std::string, Worker> workers_;
  uint64_t next_ = 1;
};
