#pragma once
// The command line of tavrix-cli: the shared table of options, parsed into the settings the
// window would convert with, plus the batch's inputs and outputs.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "options/options.h"
#include "convert/settings.h"
#include "driver/kernels.h"

namespace tavrix::cli {

// A malformed command line; exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "-" as an input is standard input, as an output standard output.
inline constexpr const char* kStandardStream = "-";

struct Options {
  ConversionSettings settings;  // --background included
  std::optional<uint64_t> seed;
  std::optional<std::string> kernels;  // --kernels plain|fast; else the environment's tier
  std::string prgPath, pngPath, outputDir;
  bool force = false, quiet = false, verbose = false, help = false, version = false;
  // --decode: the inputs are tavrix programs, and NAME.png shows what each shows on a Plus/4.
  bool decode = false;
  // --hardware-true: a conversion's PNG is its program decoded, not the preview.
  bool hardwareTrue = false;
  std::string d64Path;              // --d64: every picture's program on one 1541 disk
  std::string diskName = "TAVRIX";  // --disk-name, in PETSCII capitals
  std::vector<std::string> inputs;
};

// One input and where its results go; an empty path is not written.
struct Job {
  std::string input, prgPath, pngPath;
  std::string name() const;  // the input as messages name it
};

struct Plan {
  std::vector<Job> jobs;
  std::vector<std::string> diskNames;  // with --d64: each job's file name on the disk
  // Outputs that several inputs would write: one line for each group of inputs.
  std::vector<std::string> clashes;
};

Options parseOptions(int argc, const char* const* argv);  // throws UsageError
// The tier to convert with: --kernels, TAVRIX_KERNELS and TAVRIX_SIMD (throws UsageError,
// also for a variable's unknown value that --kernels overrides).
Tier chosenTier(const Options& options);
Plan planJobs(const Options& options);
// "a", "a and b", "a, b and c".
std::string listedNames(const std::vector<std::string>& items);
// A colour for --background: a name (as in SVG and CSS) or #rrggbb.
std::optional<uint32_t> colourNamed(const std::string& text);
std::string helpText();

}  // namespace tavrix::cli
