#include "convert/parallel.h"

#include "convert/stop.h"

#ifdef __EMSCRIPTEN__
// The browser build has no threads: every band runs inline, in order.
namespace tavrix {

int parallelWorkers() { return 1; }

void parallelBands(int count, int /*band*/, const std::function<void(int, int)>& body) {
  throwIfStopped();
  if (count > 0) body(0, count);
}

}  // namespace tavrix
#else

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

namespace tavrix {

namespace {

// Set while a thread runs a band: a band that asks for bands itself runs them inline.
thread_local bool inBand = false;

// Workers that live for the whole program: a conversion hands them work a hundred times
// or more, and starting threads each time would cost more than some of the work. Several
// threads may hand out bands at once (the command line compresses one picture's PNG while
// it converts the next): each caller works through its own bands, and an idle worker takes
// a band of the oldest batch that still has some, so no caller waits for another's batch.
class Pool {
 public:
  Pool() : owner_(getpid()) {
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 1; i < n; ++i) workers_.emplace_back([this] { serve(); });
  }
  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : workers_) t.join();
  }

  int size() const { return int(workers_.size()) + 1; }
  // A child made by fork has none of the workers: its bands run on the calling thread.
  bool here() const { return getpid() == owner_; }

  void run(int bands, const std::function<void(int)>& job) {
    Batch batch{&job, bands};
    {
      std::lock_guard<std::mutex> lock(m_);
      open_.push_back(&batch);
    }
    wake_.notify_all();
    for (int b; (b = batch.next.fetch_add(1)) < bands;) runBand(batch, b);
    std::unique_lock<std::mutex> lock(m_);
    close(&batch);
    // Bands a worker took are still running: the batch lives until they end.
    done_.wait(lock, [&] { return batch.finished == bands; });
    if (batch.failure) std::rethrow_exception(batch.failure);
  }

 private:
  struct Batch {
    Batch(const std::function<void(int)>* j, int n) : job(j), bands(n) {}
    const std::function<void(int)>* job;
    int bands;
    std::atomic<int> next{0};
    int finished = 0;             // guarded by m_
    std::exception_ptr failure;   // guarded by m_
  };

  void runBand(Batch& batch, int b) {
    std::exception_ptr failure;
    inBand = true;
    try {
      (*batch.job)(b);
    } catch (...) {
      failure = std::current_exception();
    }
    inBand = false;
    std::lock_guard<std::mutex> lock(m_);
    if (failure && !batch.failure) batch.failure = failure;
    if (++batch.finished == batch.bands) done_.notify_all();
  }

  void close(Batch* batch) { open_.erase(std::remove(open_.begin(), open_.end(), batch), open_.end()); }

  void serve() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || !open_.empty(); });
      if (stopping_) return;
      // Taken under the lock: the batch's caller cannot return while a band it gave is unfinished.
      Batch* batch = open_.front();
      const int b = batch->next.fetch_add(1);
      if (b >= batch->bands) {
        close(batch);
        continue;
      }
      lock.unlock();
      runBand(*batch, b);
      lock.lock();
    }
  }

  const pid_t owner_;
  std::vector<std::thread> workers_;
  std::mutex m_;
  std::condition_variable wake_, done_;
  std::vector<Batch*> open_;  // batches that may have bands left, oldest first
  bool stopping_ = false;
};

Pool& pool() {
  static Pool p;
  return p;
}

}  // namespace

int parallelWorkers() { return inBand || !pool().here() ? 1 : pool().size(); }

void parallelBands(int count, int band, const std::function<void(int, int)>& body) {
  const int bands = (count + band - 1) / band;
  if (bands <= 1 || inBand || !pool().here()) {
    throwIfStopped();
    if (count > 0) body(0, count);
    return;
  }
  // Each band checks for a stop of the caller's, on whichever core it runs.
  const StopRequest* stop = currentStopRequest();
  pool().run(bands, [&](int b) {
    const StopRequestInForce inForce(stop);
    throwIfStopped();
    body(b * band, std::min(count, (b + 1) * band));
  });
}

}  // namespace tavrix

#endif  // __EMSCRIPTEN__
