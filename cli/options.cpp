#include "cli/options.h"

#include <QColor>
#include <QString>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string_view>

#include "plus4/disk_image.h"

namespace tavrix::cli {
namespace {

enum class Kind {
  Seed, Kernels, Prg, Png, OutputDir, Background, Force, Quiet, Verbose, Help, Version,
  Decode, HardwareTrue, D64, DiskName
};

struct Plain {
  const char* name;
  char shortName;  // 0: none
  Kind kind;
  bool takesValue;
};

const Plain kPlain[] = {
    {"seed", 0, Kind::Seed, true},          {"kernels", 0, Kind::Kernels, true},
    {"prg", 0, Kind::Prg, true},            {"png", 0, Kind::Png, true},
    {"output-dir", 'o', Kind::OutputDir, true},
    {"background", 0, Kind::Background, true},
    {"force", 'f', Kind::Force, false},     {"quiet", 'q', Kind::Quiet, false},
    {"verbose", 'v', Kind::Verbose, false}, {"help", 'h', Kind::Help, false},
    {"version", 0, Kind::Version, false},
    {"decode", 0, Kind::Decode, false},     {"hardware-true", 0, Kind::HardwareTrue, false},
    {"d64", 0, Kind::D64, true},            {"disk-name", 0, Kind::DiskName, true},
};

// What only a conversion reads: an error beside --decode, whose programs hold their picture.
bool convertsOnly(Kind kind) {
  return kind == Kind::Seed || kind == Kind::Kernels || kind == Kind::Prg || kind == Kind::Background;
}

// The names by which users reach the standard streams.
std::string streamOr(const std::string& path, const char* device) {
  return path == device ? kStandardStream : path;
}

// The disk's name as the directory shows it; one longer than 16 characters is an error
// rather than cut, as the user chose every character of it.
std::string diskNameOf(const std::string& text) {
  const std::string name = petsciiName(text);
  size_t characters = 0;
  for (size_t i = text.find_first_not_of(' '); i < text.find_last_not_of(' ') + 1; ++i)
    characters += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  if (name.empty()) throw UsageError("--disk-name: '" + text + "' has nothing a disk name can show");
  if (characters > kDiskNameLength) throw UsageError("--disk-name: '" + text + "' is longer than 16 characters");
  return name;
}

void setPlain(Options& o, const Plain& p, const std::string& value) {
  if (p.takesValue && value.empty()) throw UsageError(std::string("--") + p.name + ": empty value");
  switch (p.kind) {
    case Kind::Seed: o.seed = parsedSeed(value); break;
    case Kind::Kernels: o.kernels = parsedPlainKernels(value) ? "plain" : "fast"; break;
    case Kind::Prg: o.prgPath = streamOr(value, "/dev/stdout"); break;
    case Kind::Png: o.pngPath = streamOr(value, "/dev/stdout"); break;
    case Kind::OutputDir: o.outputDir = value; break;
    case Kind::Background:
      if (const std::optional<uint32_t> colour = colourNamed(value)) o.settings.background = *colour;
      else throw UsageError("--background: '" + value + "' is not a colour name or #rrggbb");
      break;
    case Kind::Force: o.force = true; break;
    case Kind::Quiet: o.quiet = true; break;
    case Kind::Verbose: o.verbose = true; break;
    case Kind::Help: o.help = true; break;
    case Kind::Version: o.version = true; break;
    case Kind::Decode: o.decode = true; break;
    case Kind::HardwareTrue: o.hardwareTrue = true; break;
    case Kind::D64: o.d64Path = streamOr(value, "/dev/stdout"); break;
    case Kind::DiskName: o.diskName = diskNameOf(value); break;
  }
}

}  // namespace

Options parseOptions(int argc, const char* const* argv) {
  Options o;
  bool optionsEnded = false;
  std::string conversionOption;  // the first option given that only a conversion reads
  bool diskNamed = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      o.inputs.push_back(streamOr(arg, "/dev/stdin"));
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }

    // "--name value", "--name=value", "-x value" or "-xvalue".
    std::string name;
    std::optional<std::string> attached;
    const Plain* plain = nullptr;
    if (arg[1] == '-') {
      const size_t eq = arg.find('=');
      name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      if (eq != std::string::npos) attached = arg.substr(eq + 1);
      for (const Plain& p : kPlain)
        if (name == p.name) plain = &p;
    } else {
      for (const Plain& p : kPlain)
        if (arg[1] == p.shortName) plain = &p;
      if (!plain) throw UsageError("unknown option '" + arg + "'");
      name = plain->name;
      if (arg.size() > 2) {
        if (!plain->takesValue) throw UsageError("unknown option '" + arg + "'");
        attached = arg.substr(2);
      }
    }
    const Option* selector = nullptr;
    for (const Option& s : options())
      if (name == s.name) selector = &s;
    if (!plain && !selector) throw UsageError("unknown option '" + arg + "'");

    const bool takesValue = selector || plain->takesValue;
    if (!takesValue && attached) throw UsageError("--" + name + " takes no value");
    std::string value;
    if (takesValue) {
      if (attached) {
        value = *attached;
      } else {
        if (i + 1 >= argc) throw UsageError("--" + name + " needs a value");
        value = argv[++i];
      }
    }

    if ((selector || convertsOnly(plain->kind)) && conversionOption.empty()) conversionOption = "--" + name;
    try {
      if (plain) {
        setPlain(o, *plain, value);
        if (plain->kind == Kind::DiskName) diskNamed = true;
        continue;
      }
      setWord(o.settings, *selector, value);
    } catch (const std::invalid_argument& e) {
      throw UsageError(e.what());
    }
  }

  if (o.help || o.version) return o;
  if (o.inputs.empty()) throw UsageError(o.decode ? "no input program" : "no input picture");
  if (o.decode && !conversionOption.empty())
    throw UsageError(conversionOption + " does not apply to --decode, which shows what each program holds");
  if (diskNamed && o.d64Path.empty()) throw UsageError("--disk-name names the disk of --d64; give --d64 FILE too");
  if (o.inputs.size() > 1 && (!o.prgPath.empty() || !o.pngPath.empty()))
    throw UsageError("--prg and --png name the outputs of a single input; use -o DIR for several");
  std::vector<std::string> toStandardOutput;
  for (const auto& [flag, path] : {std::pair{"--prg", o.prgPath}, std::pair{"--png", o.pngPath}, std::pair{"--d64", o.d64Path}})
    if (path == kStandardStream) toStandardOutput.push_back(flag);
  if (toStandardOutput.size() > 1)
    throw UsageError(toStandardOutput[0] + " - and " + toStandardOutput[1] +
                     " - would both write to standard output; name a file for one of them");
  if (std::count(o.inputs.begin(), o.inputs.end(), kStandardStream) > 0) {
    if (o.inputs.size() > 1) throw UsageError("- (standard input) is read only as the single INPUT");
    if (!o.d64Path.empty()) throw UsageError("standard input has no name to give its program on the disk of --d64");
    if (!o.outputDir.empty() || (o.prgPath.empty() && o.pngPath.empty()))
      throw UsageError(o.decode ? "standard input has no name to make an output name from; name it with --png"
                                : "standard input has no name to make output names from; name them with --prg and --png");
  }
  return o;
}

std::optional<uint32_t> colourNamed(const std::string& text) {
  if (text.size() == 7 && text[0] == '#' &&
      std::all_of(text.begin() + 1, text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return uint32_t(std::stoul(text.substr(1), nullptr, 16));
  // Letters only: QColor would also take #rgb, #aarrggbb and "transparent".
  if (text.empty() || text == "transparent" ||
      !std::all_of(text.begin(), text.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  const QColor colour = QColor::fromString(QString::fromStdString(text));
  if (!colour.isValid()) return std::nullopt;
  return uint32_t(colour.rgb() & 0xFFFFFFu);
}

std::string listedNames(const std::vector<std::string>& items) {
  std::string s;
  for (size_t i = 0; i < items.size(); ++i) s += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
  return s;
}

std::string Job::name() const { return input == kStandardStream ? "standard input" : input; }

Tier chosenTier(const Options& o) {
  try {
    // Both variables are read, so a misspelt value is never silently outvoted by --kernels.
    const std::optional<Tier> simd = simdFromEnvironment();
    const std::optional<bool> plainByEnvironment = plainFromEnvironment();
    const bool plain = o.kernels ? *o.kernels == "plain" : plainByEnvironment.value_or(false);
    return plain ? Tier::Plain : simd.value_or(fastestTier());
  } catch (const std::invalid_argument& e) {
    throw UsageError(e.what());
  }
}

Plan planJobs(const Options& o) {
  namespace fs = std::filesystem;
  const bool named = !o.prgPath.empty() || !o.pngPath.empty();
  // Named outputs replace the default ones; with -o DIR the unnamed one goes there. --d64
  // alone asks for the disk only.
  const bool defaults = (!named && o.d64Path.empty()) || !o.outputDir.empty();
  Plan plan;
  std::vector<std::string> stems;
  for (const std::string& input : o.inputs) {
    const fs::path stem = fs::path(input).filename().stem();
    const fs::path base = fs::path(o.outputDir) / stem;
    Job job{input, o.prgPath, o.pngPath};
    if (defaults) {
      if (job.prgPath.empty() && !o.decode) job.prgPath = fs::path(base).concat(".prg").string();
      if (job.pngPath.empty()) job.pngPath = fs::path(base).concat(".png").string();
    }
    plan.jobs.push_back(job);
    stems.push_back(stem.string());
  }
  if (!o.d64Path.empty()) plan.diskNames = diskFileNames(stems);

  // Two inputs of the same name (a.jpg, b/a.png) would overwrite each other's results. All
  // such outputs are told at once, one line for each group of inputs that share them.
  std::map<std::string, std::vector<std::string>> writers;  // output: the inputs writing it
  std::vector<std::string> order;
  for (const Job& job : plan.jobs)
    for (const std::string& out : {job.prgPath, job.pngPath}) {
      if (out.empty() || out == kStandardStream) continue;
      const std::string key = fs::path(out).lexically_normal().string();
      auto& inputs = writers[key];
      if (inputs.empty()) order.push_back(key);
      inputs.push_back(job.input);
    }
  std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> groups;  // inputs, outputs
  for (const std::string& out : order) {
    const std::vector<std::string>& inputs = writers[out];
    if (inputs.size() < 2) continue;
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == inputs; });
    if (group == groups.end()) group = groups.insert(groups.end(), {inputs, {}});
    group->second.push_back(out);
  }
  const auto listed = listedNames;
  for (const auto& [inputs, outputs] : groups)
    plan.clashes.push_back(listed(outputs) + " would be written for " + (inputs.size() == 2 ? "both " : "each of ") +
                           listed(inputs) + "; convert them into separate folders");
  if (!o.d64Path.empty() && o.d64Path != kStandardStream) {
    const auto same = writers.find(fs::path(o.d64Path).lexically_normal().string());
    if (same != writers.end())
      plan.clashes.push_back(o.d64Path + " would be written as the disk of --d64 and for " + listed(same->second) +
                             "; name another disk");
  }
  return plan;
}

std::string helpText() {
  const ConversionSettings defaults;
  std::string s =
      "Usage: tavrix-cli [OPTIONS] INPUT...\n"
      "Converts pictures into Commodore Plus/4 hires programs (.prg) and their\n"
      "previews (.png), and with --decode such programs back into pictures.\n"
      "INPUT - reads the picture (or program) from standard input.\n\n";
  // Every line within 80 columns: a default that does not fit goes below its option.
  for (const Option& sel : options()) {
    std::string line = "  --" + std::string(sel.name) + " " + joinedWords(sel);
    const std::string fallback = "(default " + std::string(wordOf(sel, defaults)) + ")";
    if (std::max<size_t>(line.size() + 1, 47) + fallback.size() > 80) line += "\n" + std::string(25, ' ');
    else line.resize(std::max<size_t>(line.size() + 1, 47), ' ');
    s += line + fallback + "\n";
  }
  s +=
      "  --background COLOUR    shown under transparent parts and around a fitted\n"
      "                         picture: a colour name or #rrggbb (default black)\n"
      "  --seed N               where the random dither starts for every INPUT\n"
      "                         (default: a new seed for each, which -v shows)\n"
      "  --kernels plain|fast   the readable plain kernels or the fast ones; the\n"
      "                         results are identical (default fast, or plain if\n"
      "                         TAVRIX_KERNELS=plain)\n"
      "  --prg FILE, --png FILE outputs of a single INPUT; only the named ones are\n"
      "                         written unless -o DIR is also given, which then\n"
      "                         receives the other; FILE - is standard output (for\n"
      "                         one of the two)\n"
      "  -o, --output-dir DIR   DIR/NAME.prg and DIR/NAME.png for every INPUT;\n"
      "                         without any output option: NAME.prg and NAME.png in\n"
      "                         the current folder; NAME is INPUT's file name\n"
      "                         without its extension. Missing folders are created,\n"
      "                         for -o, --prg and --png alike\n"
      "  --hardware-true        the PNG shows what the Plus/4 shows, not the preview:\n"
      "                         in xs-dfli the columns that a line's shift moves in\n"
      "                         show the background colour\n"
      "  --decode               each INPUT is a program made by tavrix, in any mode:\n"
      "                         NAME.png shows what it shows on a Plus/4 (-o DIR,\n"
      "                         --png and - as for pictures); any other file fails\n"
      "  --d64 FILE             the programs of all INPUTs on one 1541 disk image,\n"
      "                         named from their file names; only the disk is\n"
      "                         written unless -o DIR, --prg or --png is also given\n"
      "  --disk-name NAME       the name of the --d64 disk (default TAVRIX)\n"
      "  -f, --force            replace outputs that exist; without it an INPUT whose\n"
      "                         output exists fails and neither file is written\n"
      "  -v, --verbose          a line for each file written: path, mode, seed, time\n"
      "  -q, --quiet            no progress display\n"
      "  -h, --help             this text\n"
      "      --version          the version\n\n"
      "Options also take the form --option=value. Exit status: 0 when every INPUT\n"
      "was converted (or decoded), 1 when any failed (the others are still\n"
      "converted) or the disk could not be written, 2 for a usage error.\n";
  return s;
}

}  // namespace tavrix::cli
