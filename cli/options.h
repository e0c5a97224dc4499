#pragma once
// The command line of tavrix-cli: the shared table of options, parsed into the settings the
// window would convert with, plus the batch's inputs and outputs.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/options.h"
#include "convert/settings.h"
#include "driver/kernels.h"

namespace tavrix::cli {

// A malformed command line; exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Options {
  SelectorIndices selectors;  // the settings as item indices, as the window holds them
  std::optional<uint64_t> seed;
  std::optional<std::string> kernels;  // --kernels plain|fast; else the environment's tier
  std::string prgPath, pngPath, outputDir;
  bool quiet = false, help = false, version = false;
  std::vector<std::string> inputs;
};

// One input and where its results go; an empty path is not written.
struct Job {
  std::string input, prgPath, pngPath;
};

Options parseOptions(int argc, const char* const* argv);  // throws UsageError
// The tier to convert with: --kernels, TAVRIX_KERNELS and TAVRIX_SIMD (throws UsageError).
Tier chosenTier(const Options& options);
std::vector<Job> planJobs(const Options& options);         // throws UsageError
std::string helpText();

}  // namespace tavrix::cli
