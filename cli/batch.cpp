#include "cli/batch.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <future>
#include <memory>
#include <new>
#include <random>
#include <span>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

#include "io/image_io.h"
#include "options/options.h"
#include "cli/progress.h"
#include "convert/random.h"
#include "driver/converter.h"
#include "plus4/disk_image.h"
#include "plus4/prg_decoder.h"

namespace tavrix::cli {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The driver's events as the terminal shows them: "[7/30] holiday.jpg  rows 12/25".
class CliHost : public Host {
 public:
  CliHost(Progress& progress, std::string label) : progress_(progress), label_(std::move(label)) {}

  void stageStarted(const char*) override { progress_.show(label_ + "  preparing"); }
  void rowGroupsDone(int done, int total) override {
    progress_.show(label_ + "  rows " + std::to_string(done) + "/" + std::to_string(total));
  }

 private:
  Progress& progress_;
  std::string label_;
};

void report(const std::string& message) { std::fprintf(stderr, "tavrix-cli: %s\n", message.c_str()); }

bool isStream(const std::string& path) { return path == kStandardStream; }

// Checked before anything converts, which takes seconds, so an output that cannot or must
// not be written costs no conversion and leaves no half of a pair behind. The writers still
// report whatever fails later (a full disk) and never replace a file that appears meanwhile
// unless forced. The default names put NAME.png beside the input when it is in the current
// folder. Missing folders are made here, as for -o. `other` tells how to name another output.
void prepareOutputs(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs, bool force,
                    const std::string& other) {
  for (const std::string& out : outputs) {
    if (out.empty() || isStream(out)) continue;
    std::error_code ec;
    if (fs::is_directory(out, ec) || out.back() == '/') throw FileError(out + ": " + std::strerror(EISDIR));
    if (const std::string kind = nonRegularKind(out); !kind.empty())
      throw FileError(out + ": is " + kind + ", not a regular file");
    for (const std::string& input : inputs)
      if (!isStream(input) && fs::equivalent(input, out, ec))
        throw std::runtime_error("the output " + out + " would replace the input; name another with " + other);
    if (!force && fs::exists(fs::symlink_status(out, ec))) throw FileError(out + ": exists; use --force to replace it");
  }
  for (const std::string& out : outputs) {
    if (out.empty() || isStream(out)) continue;
    const fs::path folder = fs::path(out).parent_path().empty() ? fs::path(".") : fs::path(out).parent_path();
    std::error_code ec;
    if (!fs::exists(folder, ec)) {
      fs::create_directories(folder, ec);
      if (ec) throw FileError(out + ": " + ec.message());
    }
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) throw FileError(out + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) throw FileError(out + ": " + std::strerror(ENOTDIR));
    if (access(folder.c_str(), W_OK | X_OK) != 0) throw FileError(out + ": " + std::strerror(errno));
  }
}

void prepareOutputs(const Job& job, bool force, bool decode) {
  prepareOutputs({job.prgPath, job.pngPath}, {job.input}, force, decode ? "-o DIR or --png" : "-o DIR, --prg or --png");
}

// The --d64 disk: checked before anything converts, given each picture's program in input
// order, and written at the end, whole or not at all.
class DiskOutput {
 public:
  DiskOutput(const Options& options, const Plan& plan) : options_(options), plan_(plan) {}

  bool wanted() const { return !options_.d64Path.empty() && !failed_; }
  const std::string& path() const { return options_.d64Path; }

  // Reports on one line why the disk cannot be written, as an input's failure is reported.
  void prepare(const std::vector<std::string>& inputs) {
    if (!wanted()) return;
    try {
      prepareOutputs({path()}, inputs, options_.force, "--d64");
    } catch (const std::exception& e) {
      fail(e.what());
    }
  }

  // Refuses, before anything converts, a disk that these programs would overflow.
  void checkRoom(const std::vector<size_t>& jobs, const std::vector<size_t>& sizes) {
    if (!wanted()) return;
    if (const std::string line = overflow(jobs, sizes); !line.empty()) fail(line);
  }

  void add(size_t job, const uint8_t* program, size_t size) {
    if (wanted()) programs_.push_back({job, std::vector<uint8_t>(program, program + size)});
  }

  // Writes the disk when any picture went on it; returns the exit status it stands for.
  int finish() {
    if (!wanted() || programs_.empty()) return failed_ ? 1 : 0;
    std::vector<size_t> jobs, sizes;
    std::vector<DiskFile> files;
    for (const auto& [job, program] : programs_) {
      jobs.push_back(job);
      sizes.push_back(program.size());
      files.push_back({plan_.diskNames[job], program});
    }
    if (const std::string line = overflow(jobs, sizes); !line.empty()) {
      fail(line);
      return 1;
    }
    try {
      const std::vector<uint8_t> disk = makeD64(options_.diskName, files);
      if (isStream(path())) writeToDescriptor(STDOUT_FILENO, disk.data(), disk.size(), "standard output");
      else writeFileAtomically(path(), disk.data(), disk.size(), options_.force ? Existing::Replace : Existing::Keep);
    } catch (const std::exception& e) {
      fail(e.what());
      return 1;
    }
    if (options_.verbose) {
      int blocks = 0;
      for (size_t size : sizes) blocks += diskBlocks(size);
      std::fprintf(stderr, "%s  disk \"%s\"  %zu pictures  %d blocks free\n",
                   isStream(path()) ? "(standard output)" : path().c_str(), options_.diskName.c_str(), files.size(),
                   kD64Blocks - blocks);
    }
    return 0;
  }

 private:
  // The line for programs that do not all fit, naming those left off; empty when they fit.
  std::string overflow(const std::vector<size_t>& jobs, const std::vector<size_t>& sizes) const {
    const std::vector<size_t> leftOff = filesLeftOff(sizes);
    if (leftOff.empty()) return {};
    std::vector<std::string> names;
    for (size_t i : leftOff) names.push_back(plan_.jobs[jobs[i]].name());
    int blocks = 0;
    for (size_t size : sizes) blocks += diskBlocks(size);
    return path() + ": " + listedNames(names) + (names.size() == 1 ? " does" : " do") +
           " not fit: the pictures need " + std::to_string(blocks) + " blocks and a disk holds " +
           std::to_string(kD64Blocks) + "; the disk is not written";
  }

  void fail(const std::string& line) {
    report(line);
    failed_ = true;
  }

  const Options& options_;
  const Plan& plan_;
  std::vector<std::pair<size_t, std::vector<uint8_t>>> programs_;  // job, program
  bool failed_ = false;
};

// One picture's way through the batch: loaded ahead on a helper thread, framed and converted
// in input order on this one, written behind on a helper thread.
struct Loaded {
  Picture picture;
  std::string note;
  std::exception_ptr error;
};

Loaded loadAhead(const Job& job, const LoadOptions& options) {
  Loaded l;
  try {
    LoadedPicture loaded = isStream(job.input) ? loadPictureFromStream(STDIN_FILENO, job.name(), options)
                                               : loadPicture(job.input, options);
    l.picture = std::move(loaded.picture);
    l.note = std::move(loaded.note);
  } catch (...) {
    l.error = std::current_exception();
  }
  return l;
}

// A converted picture on its way out, with what -v tells of it.
struct Converted {
  const Job* job = nullptr;
  std::unique_ptr<ConversionOutput> out;
  uint64_t seed = 0;
  long long milliseconds = 0;
};

struct Written {
  std::vector<std::string> files;
  std::exception_ptr error;
};

Written writeBehind(const Converted& c, Existing existing, bool hardwareTrue) {
  Written w;
  try {
    // The PNG is compressed while the .prg goes to disk: the one waits on the processor, the
    // other on the disk. The .prg is still written first, and the PNG only if it was.
    const PrgImage& prg = c.out->prgImage;
    std::future<std::vector<uint8_t>> png;
    if (!c.job->pngPath.empty())
      png = std::async(std::launch::async, [&c, &prg, hardwareTrue] {
        if (!hardwareTrue) return encodePng(*c.out->resultImage);
        return encodePng(decodePrg(std::span(prg.bytes.data(), size_t(prg.length))).picture);
      });
    if (isStream(c.job->prgPath)) writeToDescriptor(STDOUT_FILENO, prg.bytes.data(), size_t(prg.length), "standard output");
    else if (!c.job->prgPath.empty()) savePrg(prg, c.job->prgPath, existing);
    if (!c.job->prgPath.empty()) w.files.push_back(c.job->prgPath);
    if (png.valid()) {
      const std::vector<uint8_t> bytes = png.get();
      if (isStream(c.job->pngPath))
        writeToDescriptor(STDOUT_FILENO, bytes.data(), bytes.size(), "standard output");
      else
        writeFileAtomically(c.job->pngPath, bytes.data(), bytes.size(), existing);
      w.files.push_back(c.job->pngPath);
    }
  } catch (...) {
    w.error = std::current_exception();
  }
  return w;
}

// Reports a failure of `job` on one line; returns the exit status it stands for.
int reportFailure(const Job& job, std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const FileError& e) {
    report(e.what());
  } catch (const std::bad_alloc&) {
    report(job.name() + ": out of memory");
  } catch (const std::exception& e) {
    report(job.name() + ": " + e.what());
  }
  return 1;
}

// Without --seed every picture gets a seed of its own, which -v shows so that the picture can
// be made again.
uint64_t freshSeed() {
  std::random_device device;
  const uint64_t drawn = uint64_t(device()) << 32 | device();
  return drawn ^ uint64_t(std::chrono::system_clock::now().time_since_epoch().count());
}

// Binary data on a terminal garbles it, and a terminal on standard input waits for a picture
// nobody types.
void checkStreams(const Options& options) {
  for (const auto& [flag, path] : {std::pair{"--prg", options.prgPath}, std::pair{"--png", options.pngPath},
                                   std::pair{"--d64", options.d64Path}})
    if (isStream(path) && isatty(STDOUT_FILENO))
      throw UsageError(std::string(flag) + " -: standard output is a terminal; redirect it to a file or a pipe");
  if (!options.inputs.empty() && isStream(options.inputs[0]) && isatty(STDIN_FILENO))
    throw UsageError("standard input is a terminal; pipe a picture into it, or name a file");
}

// --decode: each program read whole, decoded and its PNG written, one after the other; each
// takes milliseconds. Returns the exit status, starting from `status`.
int decodeAll(const Options& options, const std::vector<Job>& jobs, const std::vector<size_t>& ready, DiskOutput& disk,
              int status) {
  const Existing existing = options.force ? Existing::Replace : Existing::Keep;
  for (size_t k : ready) {
    const Job& job = jobs[k];
    try {
      const std::vector<uint8_t> program =
          isStream(job.input) ? readProgramFromStream(STDIN_FILENO, job.name()) : readProgram(job.input);
      const DecodedPrg decoded = decodePrg(program);
      if (!job.pngPath.empty()) {
        const std::vector<uint8_t> png = encodePng(decoded.picture);
        if (isStream(job.pngPath)) writeToDescriptor(STDOUT_FILENO, png.data(), png.size(), "standard output");
        else writeFileAtomically(job.pngPath, png.data(), png.size(), existing);
        if (options.verbose)
          std::fprintf(stderr, "%s  %s  decoded from %s\n", isStream(job.pngPath) ? "(standard output)" : job.pngPath.c_str(),
                       std::string(modeWord(decoded.mode)).c_str(), job.name().c_str());
      }
      disk.add(k, program.data(), program.size());
    } catch (...) {
      status = reportFailure(job, std::current_exception());
    }
  }
  return status;
}

}  // namespace

int runBatch(const Options& options) {
  const Plan plan = planJobs(options);
  if (!plan.clashes.empty()) {
    for (const std::string& clash : plan.clashes) report(clash);
    return 2;
  }
  const std::vector<Job>& jobs = plan.jobs;
  const Tier tier = options.decode ? Tier::Plain : chosenTier(options);  // decoding converts nothing
  checkStreams(options);
  Progress progress(!options.quiet && isatty(STDERR_FILENO));
  const ConversionSettings& settings = options.settings;
  const LoadOptions loadOptions{settings.background, settings.crop};
  const Existing existing = options.force ? Existing::Replace : Existing::Keep;
  const std::string mode(modeWord(settings.mode));

  if (!options.outputDir.empty()) {
    std::error_code ec;
    fs::create_directories(options.outputDir, ec);
    if (ec) {
      report(options.outputDir + ": " + ec.message());
      return 1;
    }
  }

  DiskOutput disk(options, plan);
  disk.prepare(options.inputs);
  const bool diskOnly = std::all_of(jobs.begin(), jobs.end(), [](const Job& j) { return j.prgPath.empty() && j.pngPath.empty(); });
  if (diskOnly && !disk.wanted()) return 1;

  int status = 0;
  std::vector<size_t> ready;  // the jobs whose outputs may be written
  for (size_t i = 0; i < jobs.size(); ++i) {
    try {
      prepareOutputs(jobs[i], options.force, options.decode);
      ready.push_back(i);
    } catch (...) {
      status = reportFailure(jobs[i], std::current_exception());
    }
  }
  if (ready.empty()) return std::max(status, disk.finish());
  if (options.decode) {
    status = decodeAll(options, jobs, ready, disk, status);
    return std::max(status, disk.finish());
  }
  // Every program of a mode has the same length, so a disk they overflow is told at once.
  disk.checkRoom(ready, std::vector<size_t>(ready.size(), size_t(prgLengthFor(settings.mode))));
  if (diskOnly && !disk.wanted()) return 1;

  std::future<Loaded> ahead = std::async(std::launch::async, loadAhead, std::cref(jobs[ready[0]]), loadOptions);
  std::future<Written> behind;
  std::unique_ptr<Converted> writing;  // what `behind` is writing
  auto finishWriting = [&] {
    if (!behind.valid()) return;
    const Written w = behind.get();
    if (options.verbose)
      for (const std::string& file : w.files)
        std::fprintf(stderr, "%s  %s  seed %llu  %lld ms\n", isStream(file) ? "(standard output)" : file.c_str(),
                     mode.c_str(), (unsigned long long)writing->seed, writing->milliseconds);
    if (w.error) status = reportFailure(*writing->job, w.error);
    writing.reset();
  };
  for (size_t k = 0; k < ready.size(); ++k) {
    const Job& job = jobs[ready[k]];
    std::string label = '[' + std::to_string(ready[k] + 1);
    label += '/' + std::to_string(jobs.size()) + "] ";
    label += isStream(job.input) ? job.name() : fs::path(job.input).filename().string();
    if (ahead.wait_for(std::chrono::seconds(0)) != std::future_status::ready) progress.show(label + "  loading");
    Loaded loaded = ahead.get();
    if (k + 1 < ready.size())
      ahead = std::async(std::launch::async, loadAhead, std::cref(jobs[ready[k + 1]]), loadOptions);
    auto converted = std::make_unique<Converted>();
    converted->job = &job;
    converted->out = std::make_unique<ConversionOutput>();
    std::exception_ptr error = loaded.error;
    if (!error) {
      try {
        // Every picture's random dither starts from its own seed: the same with --seed,
        // whatever came before it in the batch.
        converted->seed = options.seed ? *options.seed : freshSeed();
        Random random(converted->seed);
        CliHost host(progress, label);
        const Clock::time_point start = Clock::now();
        Converter(host, random, tier).run(std::move(loaded.picture), settings, *converted->out);
        converted->milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        if (converted->out->prgImage.length <= 0 || !converted->out->resultImage)
          throw std::runtime_error("the conversion did not finish");
      } catch (...) {
        error = std::current_exception();
      }
    }
    progress.clear();
    finishWriting();  // the previous picture's messages come before this one's
    if (!loaded.note.empty()) report(job.name() + ": note: " + loaded.note);
    if (error) {
      status = reportFailure(job, error);
      continue;
    }
    const PrgImage& prg = converted->out->prgImage;
    disk.add(ready[k], prg.bytes.data(), size_t(prg.length));
    writing = std::move(converted);
    behind = std::async(std::launch::async, writeBehind, std::cref(*writing), existing, options.hardwareTrue);
  }
  finishWriting();
  return std::max(status, disk.finish());
}

}  // namespace tavrix::cli
