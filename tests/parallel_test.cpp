// The thread pool of the fast tiers: every band runs exactly once whoever hands them out, a
// band's failure reaches its caller, and batches handed out by several threads at once
// neither wait for each other nor mix.
#include "convert/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tavrix {
namespace {

TEST(ParallelBands, EveryItemOnceInFixedBands) {
  struct Case {
    int count, band;
  } cases[] = {{0, 4}, {1, 4}, {7, 3}, {200, 16}, {201, 16}, {64, 1}};
  for (const auto& c : cases) {
    std::vector<std::atomic<int>> seen(static_cast<size_t>(c.count));
    std::atomic<int> badBand{0};
    parallelBands(c.count, c.band, [&](int begin, int end) {
      // Bands start on multiples of the band size whatever the number of threads.
      if (begin % c.band != 0 || end - begin > c.band || end > c.count) ++badBand;
      for (int i = begin; i < end; ++i) ++seen[size_t(i)];
    });
    EXPECT_EQ(badBand, 0) << c.count << "/" << c.band;
    for (int i = 0; i < c.count; ++i) ASSERT_EQ(seen[size_t(i)], 1) << c.count << "/" << c.band << " item " << i;
  }
}

TEST(ParallelBands, AFailingBandReachesTheCaller) {
  std::atomic<int> ran{0};
  EXPECT_THROW(parallelBands(40, 1,
                             [&](int begin, int) {
                               ++ran;
                               if (begin == 17) throw std::runtime_error("band 17");
                             }),
               std::runtime_error);
  EXPECT_EQ(ran, 40);  // the other bands still ran: a batch ends whole
  // And the pool goes on working afterwards.
  std::atomic<int> after{0};
  parallelBands(10, 1, [&](int, int) { ++after; });
  EXPECT_EQ(after, 10);
}

TEST(ParallelBands, BandsInsideABandRunInline) {
  std::atomic<int> inner{0}, workersInside{0};
  parallelBands(8, 1, [&](int, int) {
    if (parallelWorkers() != 1) ++workersInside;
    parallelBands(5, 1, [&](int begin, int end) { inner += end - begin; });
  });
  EXPECT_EQ(workersInside, 0);
  EXPECT_EQ(inner, 40);
}

TEST(ParallelBands, SeveralCallersAtOnce) {
  // Two threads hand out batches at the same time, as a conversion and the previous picture's
  // PNG do; one of them blocks in a band until the other's whole batch has finished, which
  // would never happen if batches had to wait for each other.
  std::atomic<bool> otherDone{false}, sawOtherDone{false};
  std::atomic<long> sumA{0}, sumB{0};
  std::thread a([&] {
    parallelBands(4, 1, [&](int begin, int) {
      if (begin == 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!otherDone && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        sawOtherDone = bool(otherDone);
      }
      sumA += begin;
    });
  });
  std::thread b([&] {
    // Started once a's batch is out, so its first band may well be holding a thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    parallelBands(1000, 1, [&](int begin, int) { sumB += begin; });
    otherDone = true;
  });
  a.join();
  b.join();
  EXPECT_TRUE(sawOtherDone) << "the second batch waited for the first";
  EXPECT_EQ(sumA, 0 + 1 + 2 + 3);
  EXPECT_EQ(sumB, 999L * 1000 / 2);
}

}  // namespace
}  // namespace tavrix
