#include "gui/worker.h"

#include <QMetaObject>

#include <exception>
#include <new>
#include <stdexcept>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif


namespace tavrix {
namespace {

// What a job frees stays resident unless glibc is told otherwise: freeing a decoded photo
// raises its mmap threshold, after which the next photo is decoded into the heap of the job's
// thread, and that heap keeps its free top and holes. After 24 loads and conversions, above a
// window that never converted: 19 MB as glibc comes. Blocks of a megabyte or more mapped whole
// (as BufferAllocator maps the conversion's own buffers) and a trim after each job: 2.9 MB
// (tavrix-gui-tests residentMemoryAfterConversions). A 128 KiB threshold gave 2.5 MB, but mapped
// every preview copy afresh: 3,400 more page faults per conversion, about 14 us each on these VMs.
void keepLargeBlocksOutOfTheHeap() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
}

void releaseFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace

// The converter's events, on the job's thread, posted to the views.
class Worker::Relay : public Host {
 public:
  explicit Relay(Worker& worker) : worker_(worker) {}

  void stageStarted(const char* caption) override {
    worker_.post([views = &worker_.views_, caption] { views->stageStarted(caption); });
  }
  void rowGroupsDone(int done, int total) override {
    worker_.post([views = &worker_.views_, done, total] { views->rowGroupsDone(done, total); });
  }
  void previewChanged(const Picture* preview) override {
    // The copy is made here: the converter writes on into its picture once this returns.
    std::shared_ptr<const Picture> copy = preview ? std::make_shared<const Picture>(*preview) : nullptr;
    worker_.post([views = &worker_.views_, copy = std::move(copy)] { views->previewChanged(copy); });
  }

 private:
  Worker& worker_;
};

Worker::Worker(QObject* receiver, Views views) : receiver_(receiver), views_(std::move(views)) {
  keepLargeBlocksOutOfTheHeap();
}

Worker::~Worker() { stop(); }

void Worker::start(Job job, QString outOfMemory) {
  // The previous job's end has been handled, so its thread is joined.
  if (busy_) throw std::logic_error("a job is still running");
  stop_.withdraw();
  thread_ = std::thread([this, job = std::move(job), outOfMemory = std::move(outOfMemory)] { run(job, outOfMemory); });
  busy_ = true;
}

void Worker::stop() {
  stop_.request();
  if (thread_.joinable()) thread_.join();
}

void Worker::post(std::function<void()> call) {
  if (stop_.requested()) throw Stopped{};
  QMetaObject::invokeMethod(receiver_, std::move(call), Qt::QueuedConnection);
}

// On the job's thread. Its last post, whatever happens, ends the job on the receiver's thread.
void Worker::run(const Job& job, const QString& outOfMemory) {
  std::function<void()> handOver;
  try {
    const StopScope scope(stop_);
    Relay relay(*this);
    handOver = job(relay);
  } catch (const Stopped&) {
    handOver = nullptr;
  } catch (const std::bad_alloc&) {
    handOver = [this, outOfMemory] { views_.failed(outOfMemory); };
  } catch (const std::exception& e) {
    handOver = [this, message = QString::fromUtf8(e.what())] { views_.failed(message); };
  }
  QMetaObject::invokeMethod(receiver_, [this, handOver = std::move(handOver)] { finish(handOver); },
                            Qt::QueuedConnection);
}

void Worker::finish(const std::function<void()>& handOver) {
  if (thread_.joinable()) thread_.join();  // it has nothing left to do but return
  busy_ = false;
  if (handOver) handOver();
  releaseFreedMemory();  // what the job and its previews freed, the outcome's leftovers too
  views_.ended();
}

}  // namespace tavrix
