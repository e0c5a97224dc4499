#pragma once
// Shared fixtures: a host that records what the driver reports, and small pictures.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "driver/converter.h"

namespace tavrix::testing {

// Records the driver's events: "stage:<caption>", "rows:<done>/<total>", "preview:<width>"
// (0 for no picture).
struct RecordingHost : Host {
  std::vector<std::string> events;

  void stageStarted(const char* caption) override { events.push_back(std::string("stage:") + caption); }
  void rowGroupsDone(int done, int total) override {
    events.push_back("rows:" + std::to_string(done) + "/" + std::to_string(total));
  }
  void previewChanged(const Picture* preview) override {
    events.push_back("preview:" + std::to_string(preview ? preview->width : 0));
  }
};

// The whole content of a file ("" when it cannot be read).
inline std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void writeAll(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// A new, empty folder of its own under the system's temporary folder ("" if none can be made).
inline std::filesystem::path makeTempFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  return mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
}

// A deterministic colourful test picture: smooth gradients with sharp blocks.
inline Picture syntheticPicture(int w, int h, unsigned seed = 1) {
  Picture p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int r = (x * 255) / (w - 1), g = (y * 255) / (h - 1), b = ((x + y) * 7 + int(seed) * 31) & 255;
      if (((x / 37) + (y / 23)) % 5 == 0) std::swap(r, b);
      p.at(y, x) = rgbWord(r, g, b);
    }
  return p;
}

// Runs a whole conversion of `source` with `settings`.
inline ConversionOutput convertPicture(const Picture& source, const ConversionSettings& settings, uint64_t seed = 7,
                                       Tier tier = fastestTier()) {
  Host host;
  ConversionOutput out;
  Random random(seed);
  Converter(host, random, tier).run(source, settings, out);
  return out;
}

// Every tier this processor runs, plain first: the tests that compare tiers run over these.
inline std::vector<Tier> runnableTiers() {
  std::vector<Tier> tiers;
  for (Tier t : {Tier::Plain, Tier::Avx512, Tier::Avx2, Tier::Portable})
    if (tierRuns(t)) tiers.push_back(t);
  return tiers;
}
inline std::string tierTestName(const ::testing::TestParamInfo<Tier>& info) { return tierName(info.param); }

}  // namespace tavrix::testing
