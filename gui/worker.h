#pragma once
// Loading and converting away from the GUI thread. One job runs at a time, on a std::thread of
// its own that is joined before the next job starts and before the worker goes away. A thread
// per job rather than a pool (QThreadPool, QtConcurrent): a job then leaves nothing behind, and
// a forked child of the window's process, which inherits none of its threads, can run one.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <thread>

#include "convert/picture.h"
#include "convert/stop.h"
#include "driver/host.h"

namespace tavrix {

class Worker {
 public:
  // What a running job shows, each called on the receiver's thread, in the order of the events.
  struct Views {
    std::function<void(const char* caption)> stageStarted;
    std::function<void(int done, int total)> rowGroupsDone;
    // A copy made on the job's thread; nullptr while the conversion has no picture.
    std::function<void(std::shared_ptr<const Picture> preview)> previewChanged;
    // The job threw: the message of a std::exception, or the job's own for std::bad_alloc.
    std::function<void(const QString& message)> failed;
    // After the job's outcome or failure, or its stop (which hands over nothing), with busy()
    // false again; the outcome may have started the next job.
    std::function<void()> ended;
  };
  // What a job hands over once it has run to its end, run on the receiver's thread.
  using Outcome = std::function<void()>;
  // Runs on the job's thread, inside a StopScope of the worker's (convert/stop.h); `host`
  // posts the conversion's events to the views.
  using Job = std::function<Outcome(Host& host)>;

  // Posts go to `receiver`'s thread and are dropped when it is destroyed.
  Worker(QObject* receiver, Views views);
  ~Worker();  // stop()
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // From start() until the job's outcome (or failure, or stop) has been handled.
  bool busy() const { return busy_; }

  // Runs `job` on a thread of its own; only when not busy(). Then, on the receiver's thread:
  // its outcome or views.failed, and views.ended. Throws std::system_error when no thread can
  // be started (busy() stays false).
  void start(Job job, QString outOfMemory);
  // Asks the running job to stop, which it does at its next check (within a band of a stage's
  // work, or between the steps of a load) or its next event, and waits for its thread. The
  // result of a job that reached its end anyway is still handed over.
  void stop();

 private:
  class Relay;

  void run(const Job& job, const QString& outOfMemory);
  void post(std::function<void()> call);  // throws Stopped once stop() was called
  void finish(const std::function<void()>& handOver);

  QObject* receiver_;
  Views views_;
  std::thread thread_;
  StopRequest stop_;
  bool busy_ = false;
};

}  // namespace tavrix
