// tavrix-bench: per-stage and whole-conversion times of the plain kernels and of one or more
// fast tiers, medians over repetitions, on a real photo. The last line is the headline case.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/image_io.h"
#include "driver/converter.h"

namespace {

using namespace tavrix;
using Clock = std::chrono::steady_clock;

struct Run {
  double total = 0;
  std::vector<std::pair<std::string, double>> stages;
};

Run convertOnce(const Picture& source, const ConversionSettings& settings, Tier tier) {
  Host host;  // nothing shown
  Random random(1);
  ConversionOutput out;
  Converter converter(host, random, tier);
  Run run;
  Clock::time_point last = Clock::now(), start = last;
  converter.setStageObserver([&](const char* name) {
    Clock::time_point now = Clock::now();
    run.stages.emplace_back(name, std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  });
  converter.run(source, settings, out);
  run.total = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return run;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Summary {
  double total = 0;
  std::vector<std::pair<std::string, double>> stages;  // medians, in stage order
};

Summary summarize(const std::vector<Run>& runs) {
  Summary s;
  if (runs.empty()) return s;
  std::vector<double> totals;
  for (const Run& r : runs) totals.push_back(r.total);
  s.total = median(totals);
  for (size_t i = 0; i < runs[0].stages.size(); ++i) {
    std::vector<double> v;
    for (const Run& r : runs) v.push_back(r.stages[i].second);
    s.stages.emplace_back(runs[0].stages[i].first, median(v));
  }
  return s;
}

// The fast runs are spread between the plain ones, and the tiers take turns run by run, so
// that every median comes from the same stretch of time: on a shared machine the capacity of
// the second core comes and goes, and a block of runs could otherwise fall wholly into a
// good or a bad moment.
std::vector<Summary> measure(const Picture& source, const ConversionSettings& settings, const std::vector<Tier>& tiers,
                             int plainReps, int fastReps) {
  std::vector<std::vector<Run>> runs(tiers.size() + 1);  // plain first
  auto fastRound = [&] {
    for (size_t t = 0; t < tiers.size(); ++t) runs[t + 1].push_back(convertOnce(source, settings, tiers[t]));
  };
  if (plainReps == 0)
    for (int k = 0; k < fastReps; ++k) fastRound();
  for (int i = 0; i < plainReps; ++i) {
    runs[0].push_back(convertOnce(source, settings, Tier::Plain));
    for (int k = i * fastReps / plainReps; k < (i + 1) * fastReps / plainReps; ++k) fastRound();
  }
  std::vector<Summary> out;
  for (const auto& r : runs) out.push_back(summarize(r));
  return out;
}

double timeOf(const Summary& s, const std::string& stage) {
  for (const auto& [name, ms] : s.stages)
    if (name == stage) return ms;
  return 0;
}

struct Case {
  const char* name;
  ConversionSettings settings;
};

// "avx512,avx2,portable": the fast tiers to time, each one this processor runs.
std::vector<Tier> tiersNamed(const std::string& list) {
  std::vector<Tier> tiers;
  size_t at = 0;
  while (at <= list.size()) {
    const size_t end = std::min(list.find(',', at), list.size());
    const std::string name = list.substr(at, end - at);
    const auto tier = tierNamed(name);
    if (!tier || *tier == Tier::Plain) throw std::invalid_argument("'" + name + "' is not one of avx512|avx2|portable");
    if (!tierRuns(*tier)) throw std::invalid_argument(name + ": this processor cannot run it");
    tiers.push_back(*tier);
    at = end + 1;
  }
  return tiers;
}

int usage() {
  std::fprintf(stderr,
               "usage: tavrix-bench [--tiers avx512,avx2,portable] [PHOTO [PLAIN-RUNS >= 0 [FAST-RUNS >= 1]]]\n"
               "  --tiers: the fast tiers to time, taking turns (default: TAVRIX_SIMD's, else the fastest)\n"
               "  PLAIN-RUNS 0 times the fast tiers alone; otherwise FAST-RUNS >= PLAIN-RUNS\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Tier> tiers;
  std::vector<std::string> args;
  try {
    for (int i = 1; i < argc; ++i) {
      if (std::strcmp(argv[i], "--tiers") == 0) {
        if (++i == argc) return usage();
        tiers = tiersNamed(argv[i]);
      } else {
        args.emplace_back(argv[i]);
      }
    }
    if (tiers.empty()) tiers = {tierFromEnvironment() == Tier::Plain ? fastestTier() : tierFromEnvironment()};
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavrix-bench: %s\n", e.what());
    return usage();
  }
  const std::string photo = args.size() > 0 ? args[0] : TAVRIX_SAMPLES "/coffee.png";
  const int plainReps = args.size() > 1 ? std::atoi(args[1].c_str()) : 5;
  const int fastReps = args.size() > 2 ? std::atoi(args[2].c_str()) : 25;
  if (args.size() > 3 || plainReps < 0 || fastReps < std::max(plainReps, 1)) return usage();
  Picture loaded = loadPicture(photo);

  ConversionSettings every;  // every option at its highest level, Floyd-Steinberg
  every.crop = CropFit::Crop327x207;
  every.mode = OutputMode::XsDfli;
  every.dither = Dither::FloydSteinberg;
  every.oversaturation = Oversaturation::Max;
  every.sharpening = Sharpening::Hi;
  every.colorRange = ColorRange::Maximum;
  every.hdr = Hdr::Hi;
  auto mode = [](OutputMode m) {
    ConversionSettings s;
    s.mode = m;
    return s;
  };
  auto mixAware = [&](OutputMode m) {
    ConversionSettings s = mode(m);
    s.dither = Dither::MixAware;
    return s;
  };
  const Case cases[] = {
      {"normal, defaults, 320x200 crop", mode(OutputMode::Normal)},
      {"qfli, defaults, 320x200 crop", mode(OutputMode::Qfli)},
      {"dfli, defaults, 320x200 crop", mode(OutputMode::Dfli)},
      {"normal, mix-aware dither, 320x200 crop", mixAware(OutputMode::Normal)},
      {"dfli, mix-aware dither, 320x200 crop", mixAware(OutputMode::Dfli)},
      {"xs-dfli, every option highest, floyd-steinberg, 327x207 crop", every},
  };
  std::string names;
  for (Tier t : tiers) names += std::string(names.empty() ? "" : ", ") + tierName(t);
  std::printf("photo %s, medians of %d plain and %d fast runs (%s)\n", photo.c_str(), plainReps, fastReps,
              names.c_str());
  std::vector<Summary> head;
  for (const Case& c : cases) {
    const std::vector<Summary> sums = measure(loaded, c.settings, tiers, plainReps, fastReps);
    const Summary& plain = sums[0];
    const Summary& first = sums[1];
    std::printf("\n%s\n  %-30s", c.name, "stage");
    if (plainReps > 0) std::printf(" %10s", "plain ms");
    for (Tier t : tiers) std::printf(" %9s ms", tierName(t));
    if (plainReps > 0) std::printf(" %8s", "ratio");
    std::printf("\n");
    auto row = [&](const std::string& name, double p, auto fastOf) {
      std::printf("  %-30s", name.c_str());
      if (plainReps > 0) std::printf(" %10.2f", p);
      for (size_t t = 0; t < tiers.size(); ++t) std::printf(" %12.2f", fastOf(t));
      const double f = fastOf(0);
      // A stage that a kernel set leaves to a later one (or skips) has no meaningful ratio.
      if (plainReps > 0) {
        if (p < 0.05 || f < 0.05)
          std::printf(" %8s", "-");
        else
          std::printf(" %8.1f", p / f);
      }
      std::printf("\n");
    };
    // The plain tier has every stage; a fast tier may leave one out (the error tables).
    const Summary& every = plainReps > 0 ? plain : first;
    for (const auto& [name, p] : every.stages)
      row(name, p, [&](size_t t) { return timeOf(sums[t + 1], name); });
    row("whole conversion", plain.total, [&](size_t t) { return sums[t + 1].total; });
    head = sums;
  }
  std::printf("\nwhole conversion:");
  if (plainReps > 0) std::printf(" plain %.0f ms,", head[0].total);
  for (size_t t = 0; t < tiers.size(); ++t) std::printf(" %s %.1f ms%s", tierName(tiers[t]), head[t + 1].total, t + 1 < tiers.size() ? "," : "");
  if (plainReps > 0) std::printf(", ratio %.1f", head[0].total / head[1].total);
  std::printf("\n");
  return 0;
}
