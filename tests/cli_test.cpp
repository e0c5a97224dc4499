// tavrix-cli run as a program: exit statuses, messages and the files it writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/image_io.h"
#include "options/options.h"
#include "convert/palette.h"
#include "tests/bad_inputs.h"
#include "tests/d64_reader.h"
#include "tests/test_support.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

using testing::readAll;
using testing::writeAll;

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct Outcome {
  int status;
  std::string out, err;
};

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing::makeTempFolder("tavrix-cli");
    ASSERT_FALSE(root_.empty());
    work_ = root_ / "work";
    fs::create_directory(work_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs the tool in the work folder, stdout and stderr to files (so not a terminal).
  // `before` comes first in the shell command: variables, or a pipe into the tool.
  Outcome run(const std::vector<std::string>& args, const std::string& before = "") {
    std::string command = "cd " + quoted(work_.string()) + " && " + before + quoted(TAVRIX_CLI);
    for (const std::string& a : args) {
      command += ' ';
      command += quoted(a);
    }
    command += " >" + quoted((root_ / "out").string()) + " 2>" + quoted((root_ / "err").string());
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readAll(root_ / "out"), readAll(root_ / "err")};
  }

  // Why no pseudo-terminal can be opened here (a container or chroot without /dev/pts), or
  // nothing when one can: the tests that need one skip, saying why.
  static std::string noTerminal() {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
      return std::string("no pseudo-terminal can be opened: ") + std::strerror(errno);
    close(master);
    close(slave);
    return {};
  }

  // The same with the descriptors in `terminal` (0, 1, 2) on a pseudo-terminal; `out` then
  // holds what the terminal showed, the rest goes to files as above. Killed after a minute.
  Outcome runOnTerminal(const std::vector<std::string>& args, const std::vector<int>& terminal) {
    int master = -1, slave = -1;
    winsize size{};
    size.ws_col = 100, size.ws_row = 30;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return {-1, "", "openpty failed"};
    const std::string outFile = (root_ / "out").string(), errFile = (root_ / "err").string();
    const pid_t pid = fork();
    if (pid == 0) {
      close(master);
      const int files[3] = {open("/dev/null", O_RDONLY), open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                            open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
      for (int fd = 0; fd < 3; ++fd)
        dup2(std::find(terminal.begin(), terminal.end(), fd) != terminal.end() ? slave : files[fd], fd);
      if (chdir(work_.c_str()) != 0) _exit(125);
      std::vector<char*> argv = {const_cast<char*>("tavrix-cli")};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(TAVRIX_CLI, argv.data());
      _exit(125);
    }
    close(slave);
    std::string shown;
    char buffer[4096];
    for (pollfd p{master, POLLIN, 0}; poll(&p, 1, 60000) > 0;) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // EIO once the tool has ended
      shown.append(buffer, size_t(n));
    }
    close(master);
    kill(pid, SIGKILL);  // nothing, unless it hung
    int raw = 0;
    waitpid(pid, &raw, 0);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, shown, readAll(root_ / "err")};
  }

  std::vector<std::string> files(const fs::path& dir) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_, work_;
};

TEST_F(Cli, UsageErrorsExitWithTwoAndWriteNothing) {
  fs::copy_file(TAVRIX_TEST_DATA "/rocket.jpg", work_ / "pic.jpg");
  fs::create_directory(work_ / "b");
  fs::copy_file(TAVRIX_TEST_DATA "/rocket.jpg", work_ / "b" / "pic.jpg");
  const std::vector<std::string> kCases[] = {
      {},
      {"--mode", "bogus", "pic.jpg"},
      {"--mode=", "pic.jpg"},
      {"--frobnicate", "pic.jpg"},
      {"-x", "pic.jpg"},
      {"pic.jpg", "--crop"},
      {"--seed", "12ab", "pic.jpg"},
      {"--quiet=yes", "pic.jpg"},
      {"--prg", "a.prg", "pic.jpg", "b/pic.jpg"},
      {"pic.jpg", "b/pic.jpg"},  // both would write pic.prg and pic.png
  };
  for (const auto& args : kCases) {
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 2) << shown;
    EXPECT_TRUE(r.out.empty()) << shown;
    EXPECT_EQ(r.err.rfind("tavrix-cli: ", 0), 0u) << shown << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << r.err;
  }
  EXPECT_EQ(files(work_), (std::vector<std::string>{"b", "pic.jpg"}));
}

TEST_F(Cli, VersionAndHelp) {
  const Outcome version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "tavrix 0.4.2.6\n");

  for (const char* flag : {"--help", "-h"}) {
    const Outcome help = run({flag});
    EXPECT_EQ(help.status, 0) << flag;
    for (const char* option : {"--crop", "--mode", "--dither", "--oversaturate", "--sharpen", "--hdr",
                               "--color-range", "--colormap", "--seed", "--prg", "--png", "--output-dir",
                               "--quiet", "--version", "xs-dfli", "floyd-steinberg", "327x207-fit", "--force",
                               "--verbose", "--background", "-f,", "-v,", "-o,", "--decode", "--hardware-true",
                               "--d64", "--disk-name"})
      EXPECT_NE(help.out.find(option), std::string::npos) << flag << " lacks " << option;
    size_t start = 0;
    for (size_t end; (end = help.out.find('\n', start)) != std::string::npos; start = end + 1)
      EXPECT_LE(end - start, 80u) << help.out.substr(start, end - start);
  }
}

TEST_F(Cli, FailuresBeforeConvertingExitWithOne) {
  fs::copy_file(TAVRIX_TEST_DATA "/chelsea.png", work_ / "cat.png");
  std::ofstream(work_ / "notes.txt") << "text";
  struct Case { std::vector<std::string> args; std::string message; };
  const Case kCases[] = {
      // NAME.png in the current folder would be the input itself.
      {{"cat.png"}, "tavrix-cli: cat.png: the output cat.png would replace the input"},
      {{"-o", "notes.txt/out", "cat.png"}, "tavrix-cli: notes.txt/out: "},
      {{"--png", ".", "cat.png"}, "tavrix-cli: .: Is a directory"},
  };
  for (const Case& c : kCases) {
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  EXPECT_EQ(readAll(work_ / "cat.png"), readAll(TAVRIX_TEST_DATA "/chelsea.png"));
  EXPECT_EQ(files(work_), (std::vector<std::string>{"cat.png", "notes.txt"}));
}

TEST_F(Cli, BadInputDoesNotStopTheOthers) {
  fs::copy_file(TAVRIX_TEST_DATA "/rocket.jpg", work_ / "rocket.jpg");
  const Outcome r = run({"--mode", "normal", "-o", "out", "missing.png", "rocket.jpg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.empty());
  // On a pipe the only output is the error line: no progress.
  EXPECT_EQ(r.err, "tavrix-cli: missing.png: No such file or directory\n");

  ASSERT_EQ(files(work_ / "out"), (std::vector<std::string>{"rocket.png", "rocket.prg"}));
  const std::string prg = readAll(work_ / "out" / "rocket.prg");
  EXPECT_EQ(prg.size(), 12098u);  // Normal
  EXPECT_EQ(prg.substr(0, 2), std::string("\x00\x10", 2));  // loads at $1000
  const Picture preview = loadPicture((work_ / "out" / "rocket.png").string());
  EXPECT_EQ(preview.width, 320);
  EXPECT_EQ(preview.height, 200);
}

TEST_F(Cli, OutputNamesAndSeed) {
  fs::copy_file(TAVRIX_TEST_DATA "/rocket.jpg", work_ / "shot.v2.jpg");
  auto args = [](std::vector<std::string> extra) {
    std::vector<std::string> a = {"--mode=qfli", "--dither=random", "--crop", "327x207-fit", "-q"};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  };

  // No output option: NAME, the file name without its last extension, in the current folder.
  ASSERT_EQ(run(args({"--seed", "42", "shot.v2.jpg"})).status, 0);
  EXPECT_EQ(files(work_), (std::vector<std::string>{"shot.v2.jpg", "shot.v2.png", "shot.v2.prg"}));
  const std::string prg = readAll(work_ / "shot.v2.prg");
  EXPECT_EQ(prg.size(), 24554u);  // QFLI

  // Only the named output; the same seed gives the same program.
  ASSERT_EQ(run(args({"--seed=42", "--prg", "same.prg", "shot.v2.jpg"})).status, 0);
  EXPECT_EQ(files(work_), (std::vector<std::string>{"same.prg", "shot.v2.jpg", "shot.v2.png", "shot.v2.prg"}));
  EXPECT_EQ(readAll(work_ / "same.prg"), prg);

  // A named output plus -o DIR for the other one; another seed dithers differently.
  ASSERT_EQ(run(args({"--seed", "43", "--png", "other.png", "-o", "more", "shot.v2.jpg"})).status, 0);
  EXPECT_EQ(files(work_ / "more"), std::vector<std::string>{"shot.v2.prg"});
  EXPECT_TRUE(fs::exists(work_ / "other.png"));
  EXPECT_NE(readAll(work_ / "more" / "shot.v2.prg"), prg);
  EXPECT_NE(loadPicture((work_ / "other.png").string()).pixels,
            loadPicture((work_ / "shot.v2.png").string()).pixels);
}


TEST_F(Cli, BatchGivesEachPictureItsOwnResult) {
  // Pictures are loaded ahead and written behind while another converts: each must still
  // get exactly the files a run of its own gives, and the random dither's sequence must
  // run through the pictures in input order, as one after the other would.
  fs::copy_file(TAVRIX_TEST_DATA "/rocket.jpg", work_ / "a.jpg");
  fs::copy_file(TAVRIX_TEST_DATA "/chelsea.png", work_ / "b.png");
  fs::copy_file(TAVRIX_SAMPLES "/coffee.png", work_ / "c.png");
  ASSERT_EQ(run({"-q", "--mode", "normal", "-o", "batch", "a.jpg", "b.png", "missing.png", "c.png"}).status, 1);
  for (const char* name : {"a", "b", "c"}) {
    ASSERT_EQ(run({"-q", "--mode", "normal", "-o", "single", std::string(name) + (name[0] == 'a' ? ".jpg" : ".png")})
                  .status,
              0);
    for (const char* ext : {".prg", ".png"}) {
      const std::string file = std::string(name) + ext;
      EXPECT_EQ(readAll(work_ / "batch" / file), readAll(work_ / "single" / file)) << file;
    }
  }
  // Random dither: with --seed every picture starts from the seed, so its files are the same
  // alone and in a batch, wherever it stands.
  ASSERT_EQ(run({"-q", "--mode", "normal", "--dither", "random", "--seed", "9", "-o", "r1", "b.png", "c.png"}).status, 0);
  ASSERT_EQ(run({"-q", "--mode", "normal", "--dither", "random", "--seed", "9", "-o", "r2", "c.png", "b.png"}).status, 0);
  ASSERT_EQ(run({"-q", "--mode", "normal", "--dither", "random", "--seed", "9", "-o", "r3", "c.png"}).status, 0);
  ASSERT_EQ(run({"-q", "--mode", "normal", "--dither", "random", "--seed", "10", "-o", "r4", "c.png"}).status, 0);
  for (const char* file : {"c.prg", "c.png"}) {
    EXPECT_EQ(readAll(work_ / "r1" / file), readAll(work_ / "r3" / file)) << file;
    EXPECT_EQ(readAll(work_ / "r2" / file), readAll(work_ / "r3" / file)) << file;
    EXPECT_NE(readAll(work_ / "r4" / file), readAll(work_ / "r3" / file)) << file;  // the seed matters
  }
  EXPECT_EQ(readAll(work_ / "r1" / "b.prg"), readAll(work_ / "r2" / "b.prg"));
}

TEST_F(Cli, KernelsOption) {
  fs::copy_file(TAVRIX_TEST_DATA "/chelsea.png", work_ / "b.png");
  EXPECT_EQ(run({"--kernels", "quick", "b.png"}).status, 2);
  ASSERT_EQ(run({"-q", "--mode", "dfli", "--kernels", "plain", "--prg", "plain.prg", "b.png"}).status, 0);
  ASSERT_EQ(run({"-q", "--mode", "dfli", "--kernels=fast", "--prg", "fast.prg", "b.png"}).status, 0);
  EXPECT_EQ(readAll(work_ / "plain.prg").size(), 28650u);
  EXPECT_EQ(readAll(work_ / "plain.prg"), readAll(work_ / "fast.prg"));
}

// An output that is there already is replaced only with --force. Without it that input fails
// before anything converts, neither of its files is written, and the others go on.
TEST_F(Cli, ExistingOutputsAreReplacedOnlyWithForce) {
  writeAll(work_ / "a.png", testing::bad_inputs_detail::goodPng(160, 100));
  writeAll(work_ / "b.png", testing::bad_inputs_detail::goodPng(160, 100));
  struct Case { std::vector<std::string> existing; std::vector<std::string> args; int status; std::string err; };
  const Case kCases[] = {
      {{"out/a.prg"}, {"-o", "out", "a.png", "b.png"}, 1, "tavrix-cli: out/a.prg: exists; use --force to replace it\n"},
      {{"out/a.png"}, {"-o", "out", "a.png", "b.png"}, 1, "tavrix-cli: out/a.png: exists; use --force to replace it\n"},
      {{"out/a.prg", "out/b.png"}, {"-o", "out", "a.png", "b.png"}, 1,
       "tavrix-cli: out/a.prg: exists; use --force to replace it\ntavrix-cli: out/b.png: exists; use --force to replace it\n"},
      {{"out/a.prg"}, {"--prg", "out/a.prg", "a.png"}, 1, "tavrix-cli: out/a.prg: exists; use --force to replace it\n"},
      {{"out/a.prg", "out/b.png"}, {"--force", "-o", "out", "a.png", "b.png"}, 0, ""},
      {{"out/a.prg"}, {"-f", "--prg", "out/a.prg", "a.png"}, 0, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args.front() + " " + c.args[1] + ", " + c.existing.front());
    fs::remove_all(work_ / "out");
    fs::create_directory(work_ / "out");
    for (const std::string& e : c.existing) writeAll(work_ / e, "earlier");
    std::vector<std::string> args = {"-q", "--mode", "normal"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome r = run(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    for (const std::string& e : c.existing) EXPECT_EQ(readAll(work_ / e) == "earlier", c.status != 0) << e;
    // An input that failed wrote neither file; the others were converted.
    for (const char* name : {"a", "b"}) {
      const bool failed = std::any_of(c.existing.begin(), c.existing.end(), [&](const std::string& e) {
        return c.status != 0 && fs::path(e).stem() == name;
      });
      const bool named = std::find(c.args.begin(), c.args.end(), "-o") != c.args.end() || name[0] == 'a';
      if (!named || failed) continue;
      EXPECT_EQ(readAll(work_ / "out" / (std::string(name) + ".prg")).size(), 12098u) << name;
    }
    if (c.status != 0 && c.existing.size() == 1) {
      const std::string other = fs::path(c.existing[0]).extension() == ".prg" ? ".png" : ".prg";
      EXPECT_FALSE(fs::exists(work_ / "out" / ("a" + other)));
    }
  }
}

// Missing folders are made for --prg and --png as for -o.
TEST_F(Cli, MissingFoldersAreCreated) {
  writeAll(work_ / "a.png", testing::bad_inputs_detail::goodPng(160, 100));
  ASSERT_EQ(run({"-q", "--mode", "normal", "--prg", "new/deep/a.prg", "--png", "other/a.png", "a.png"}).status, 0);
  EXPECT_EQ(readAll(work_ / "new" / "deep" / "a.prg").size(), 12098u);
  EXPECT_EQ(loadPicture((work_ / "other" / "a.png").string()).width, 320);
  ASSERT_EQ(run({"-q", "--mode", "normal", "-o", "made/here", "a.png"}).status, 0);
  EXPECT_EQ(files(work_ / "made" / "here"), (std::vector<std::string>{"a.png", "a.prg"}));
}

// Every clash of output names is told at once, one line for each group of inputs, and
// nothing is converted.
TEST_F(Cli, NameClashesAreAllToldBeforeAnythingConverts) {
  for (const char* folder : {"x", "y", "z"}) {
    fs::create_directory(work_ / folder);
    for (const char* name : {"a.png", "b.jpg", "c.png"}) writeAll(work_ / folder / name, "never read");
  }
  const Outcome r = run({"-o", "out", "x/a.png", "y/a.png", "x/b.jpg", "y/b.jpg", "z/b.jpg", "x/c.png"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "tavrix-cli: out/a.prg and out/a.png would be written for both x/a.png and y/a.png; convert them into "
            "separate folders\n"
            "tavrix-cli: out/b.prg and out/b.png would be written for each of x/b.jpg, y/b.jpg and z/b.jpg; convert "
            "them into separate folders\n");
  EXPECT_FALSE(fs::exists(work_ / "out"));
}

// Standard input and output: a pipe gives the same bytes as files do.
TEST_F(Cli, PipesGiveTheBytesOfFiles) {
  writeAll(work_ / "x.png", testing::bad_inputs_detail::goodPng(200, 120));
  const std::vector<std::string> common = {"-q", "--dither", "random", "--seed", "5"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = common;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  ASSERT_EQ(run(with({"--prg", "file.prg", "--png", "file.png", "x.png"})).status, 0);
  const std::string prg = readAll(work_ / "file.prg"), png = readAll(work_ / "file.png");
  ASSERT_EQ(prg.size(), 28650u);

  struct Case { std::string before; std::vector<std::string> args; std::string prgFile, pngFile; };
  const Case kCases[] = {
      {"cat x.png | ", {"--prg", "-", "--png", "y.png", "-"}, "", "y.png"},
      {"cat x.png | ", {"--prg", "z.prg", "--png", "-", "-"}, "z.prg", ""},
      {"", {"--prg", "/dev/stdout", "--png", "w.png", "/dev/stdin"}, "", "w.png"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.before + c.args[1] + " " + c.args[3]);
    std::string before = c.before;
    if (before.empty()) before = "exec <x.png; ";
    const Outcome r = run(with(c.args), before);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(c.prgFile.empty() ? r.out : readAll(work_ / c.prgFile), prg);
    EXPECT_EQ(c.pngFile.empty() ? r.out : readAll(work_ / c.pngFile), png);
  }
  // A failure on standard input names it.
  const Outcome empty = run({"-q", "--prg", "-", "-"}, ": | ");
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, "tavrix-cli: standard input: empty file\n");
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(files(work_), (std::vector<std::string>{"file.png", "file.prg", "w.png", "x.png", "y.png", "z.prg"}));
}

TEST_F(Cli, StreamUsageErrors) {
  writeAll(work_ / "x.png", testing::bad_inputs_detail::goodPng(200, 120));
  struct Case { std::vector<std::string> args; std::string message; };
  const Case kCases[] = {
      {{"--prg", "-", "--png", "-", "x.png"}, "--prg - and --png - would both write to standard output"},
      {{"-o", "out", "-", "x.png"}, "- (standard input) is read only as the single INPUT"},
      {{"-o", "out", "-"}, "standard input has no name to make output names from"},
      {{"-"}, "standard input has no name to make output names from"},
      {{"--background", "blurple", "x.png"}, "--background: 'blurple' is not a colour name or #rrggbb"},
      {{"--background", "#12345", "x.png"}, "--background: '#12345' is not a colour name or #rrggbb"},
      {{"--background", "transparent", "x.png"}, "--background: 'transparent' is not a colour name or #rrggbb"},
  };
  for (const Case& c : kCases) {
    const Outcome r = run(c.args, "cat x.png | ");
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.err.rfind("tavrix-cli: " + c.message, 0), 0u) << r.err;
  }
  // Binary data is not written to a terminal, nor a picture awaited from one.
  if (const std::string why = noTerminal(); !why.empty()) GTEST_SKIP() << why;
  const Outcome toTerminal = runOnTerminal({"--prg", "-", "x.png"}, {1});
  EXPECT_EQ(toTerminal.status, 2);
  EXPECT_EQ(toTerminal.err.rfind("tavrix-cli: --prg -: standard output is a terminal", 0), 0u) << toTerminal.err;
  const Outcome fromTerminal = runOnTerminal({"--prg", "a.prg", "-"}, {0});
  EXPECT_EQ(fromTerminal.status, 2);
  EXPECT_EQ(fromTerminal.err.rfind("tavrix-cli: standard input is a terminal", 0), 0u) << fromTerminal.err;
  EXPECT_EQ(files(work_), std::vector<std::string>{"x.png"});
}

// Without --seed each picture gets a seed of its own, and -v tells it: given back with
// --seed, it makes the same picture.
TEST_F(Cli, VerboseTellsEachFileWithItsSeed) {
  writeAll(work_ / "a.png", testing::bad_inputs_detail::goodPng(200, 120));
  writeAll(work_ / "b.png", testing::bad_inputs_detail::goodPng(120, 90));
  const Outcome r = run({"-q", "-v", "--mode", "qfli", "--dither", "random", "-o", "out", "a.png", "b.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = r.err.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(r.err.substr(start, end - start));
  ASSERT_EQ(lines.size(), 4u) << r.err;
  const std::string files[4] = {"out/a.prg", "out/a.png", "out/b.prg", "out/b.png"};
  std::string seeds[2];
  for (size_t i = 0; i < 4; ++i) {
    const std::string& line = lines[i];
    ASSERT_EQ(line.rfind(files[i] + "  qfli  seed ", 0), 0u) << line;
    const size_t at = files[i].size() + 13, space = line.find(' ', at);
    const std::string seed = line.substr(at, space - at);
    EXPECT_EQ(line.substr(space, 2), "  ") << line;
    EXPECT_EQ(line.substr(line.size() - 3), " ms") << line;
    EXPECT_NO_THROW(std::stoll(line.substr(space + 2))) << line;
    if (i % 2 == 0) seeds[i / 2] = seed;
    else EXPECT_EQ(seed, seeds[i / 2]) << "both files of a picture tell its seed";
  }
  EXPECT_NE(seeds[0], seeds[1]);
  ASSERT_EQ(run({"-q", "--mode", "qfli", "--dither", "random", "--seed", seeds[1], "--prg", "again.prg", "b.png"}).status, 0);
  EXPECT_EQ(readAll(work_ / "again.prg"), readAll(work_ / "out" / "b.prg"));
}

// The progress line on a terminal counts the pictures and the encoded rows, from the
// converter's events; no stage's inner name shows.
TEST_F(Cli, ProgressOnATerminal) {
  if (const std::string why = noTerminal(); !why.empty()) GTEST_SKIP() << why;
  writeAll(work_ / "a.png", testing::bad_inputs_detail::goodPng(160, 100));
  writeAll(work_ / "b.png", testing::bad_inputs_detail::goodPng(100, 160));
  const Outcome r = runOnTerminal({"--mode", "normal", "-o", "out", "a.png", "b.png"}, {2});
  ASSERT_EQ(r.status, 0);
  for (const char* shown : {"[1/2] a.png  preparing", "[1/2] a.png  rows 1/25", "[1/2] a.png  rows 25/25",
                            "[2/2] b.png  rows 25/25"})
    EXPECT_NE(r.out.find(shown), std::string::npos) << shown << " not in " << r.out;
  for (const char* hidden : {"error table", "calculating", "color profile", "buffers"})
    EXPECT_EQ(r.out.find(hidden), std::string::npos) << hidden << " in " << r.out;
  EXPECT_EQ(r.out.back(), '\r');  // the line is cleared at the end
  EXPECT_EQ(files(work_ / "out"), (std::vector<std::string>{"a.png", "a.prg", "b.png", "b.prg"}));
}

// --background fills transparency and what a fit leaves; names and #rrggbb mean the same.
TEST_F(Cli, BackgroundColour) {
  QImage half(200, 100, QImage::Format_ARGB32);
  half.fill(qRgba(255, 0, 0, 0));  // transparent red
  for (int y = 0; y < 100; ++y)
    for (int x = 100; x < 200; ++x) half.setPixel(x, y, qRgb(20, 20, 20));
  ASSERT_TRUE(half.save(QString::fromStdString((work_ / "half.png").string())));
  ASSERT_EQ(run({"-q", "--mode", "normal", "--crop", "320x200-fit", "--background", "white", "-o", "named", "half.png"}).status, 0);
  ASSERT_EQ(run({"-q", "--mode", "normal", "--crop", "320x200-fit", "--background", "#FFFFFF", "-o", "hex", "half.png"}).status, 0);
  ASSERT_EQ(run({"-q", "--mode", "normal", "--crop", "320x200-fit", "-o", "plain", "half.png"}).status, 0);
  EXPECT_EQ(readAll(work_ / "named" / "half.prg"), readAll(work_ / "hex" / "half.prg"));
  const Picture white = loadPicture((work_ / "named" / "half.png").string());
  const Picture black = loadPicture((work_ / "plain" / "half.png").string());
  // Above the fitted picture (rows 0-19), and its transparent half: white, or black.
  for (const auto& [y, x] : {std::pair{5, 160}, std::pair{100, 40}}) {
    EXPECT_GT(greenOf(white.at(y, x)), 200) << y << "," << x;
    EXPECT_LT(greenOf(black.at(y, x)), 10) << y << "," << x;
  }
}

// A file of several frames or pages converts the first and says so, as a note.
TEST_F(Cli, FramesLeftOutAreNoted) {
  writeAll(work_ / "anim.gif", testing::bad_inputs_detail::animatedGif(3));
  const Outcome r = run({"-q", "--mode", "normal", "-o", "out", "anim.gif"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "tavrix-cli: anim.gif: note: an animated GIF of 3 frames; frame 1 is converted\n");
  EXPECT_EQ(files(work_ / "out"), (std::vector<std::string>{"anim.png", "anim.prg"}));
}

// A value of TAVRIX_KERNELS or TAVRIX_SIMD that means nothing is a usage error, also where
// --kernels decides.
TEST_F(Cli, KernelVariablesAreChecked) {
  writeAll(work_ / "a.png", testing::bad_inputs_detail::goodPng(64, 40));
  const std::string kCases[] = {"TAVRIX_KERNELS=bogus ", "TAVRIX_SIMD=bogus "};
  for (const std::string& variable : kCases)
    for (const char* kernels : {"plain", "fast"}) {
      const Outcome r = run({"-q", "--kernels", kernels, "-o", "out", "a.png"}, variable);
      EXPECT_EQ(r.status, 2) << variable << kernels;
      EXPECT_NE(r.err.find(variable.substr(0, variable.find('='))), std::string::npos) << r.err;
    }
  EXPECT_FALSE(fs::exists(work_ / "out"));
}


// --decode and --hardware-true: the PNG of what the Plus/4 shows. It is the preview itself
// but where XS-DFLI's line shifts move in the background colour from the left.
TEST_F(Cli, DecodeAndHardwareTrueShowWhatThePlus4Shows) {
  fs::copy_file(TAVRIX_TEST_DATA "/chelsea.png", work_ / "cat.png");
  for (const std::string mode : {"normal", "qfli", "dfli", "xs-dfli"}) {
    SCOPED_TRACE(mode);
    const std::vector<std::string> convert = {"-q", "--mode", mode, "--dither", "floyd-steinberg"};
    auto with = [&](std::vector<std::string> more) {
      more.insert(more.begin(), convert.begin(), convert.end());
      return more;
    };
    ASSERT_EQ(run(with({"-o", mode, "cat.png"})).status, 0);
    ASSERT_EQ(run(with({"--hardware-true", "--png", mode + "/true.png", "cat.png"})).status, 0);
    const Outcome r = run({"--decode", "--png", mode + "/decoded.png", mode + "/cat.prg"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readAll(work_ / mode / "true.png"), readAll(work_ / mode / "decoded.png"));

    const Picture preview = loadPicture((work_ / mode / "cat.png").string());
    const Picture shown = loadPicture((work_ / mode / "decoded.png").string());
    ASSERT_EQ(shown.width, 320);
    ASSERT_EQ(shown.height, 200);
    int differing = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        if (shown.at(y, x) != preview.at(y, x)) {
          ++differing;
          ASSERT_LT(x, 7) << y;
          ASSERT_EQ(shown.at(y, x), displayColor(1 * 8 + 7)) << x << "," << y;  // white: $71
        }
    EXPECT_EQ(differing > 0, mode == "xs-dfli") << differing;
  }
  // -o DIR names it NAME.png; a pipe gives the bytes of a file.
  ASSERT_EQ(run({"-q", "--decode", "-o", "again", "xs-dfli/cat.prg"}).status, 0);
  EXPECT_EQ(readAll(work_ / "again" / "cat.png"), readAll(work_ / "xs-dfli" / "decoded.png"));
  const Outcome piped = run({"--decode", "--png", "-", "-"}, "cat xs-dfli/cat.prg | ");
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, readAll(work_ / "xs-dfli" / "decoded.png"));
}

// What tavrix did not write as it stands gets one line, exit status 1 and no file.
TEST_F(Cli, DecodeRefusesEveryOtherFileWithOneLine) {
  writeAll(work_ / "a.png", testing::bad_inputs_detail::goodPng(160, 100));
  ASSERT_EQ(run({"-q", "--mode", "dfli", "--prg", "good.prg", "a.png"}).status, 0);
  const std::string good = readAll(work_ / "good.prg");
  ASSERT_EQ(good.size(), 28650u);
  std::string altered = good;
  altered[0x2040 - 0x1000 + 2] ^= 0x20;  // in the viewer routine
  std::string random(5000, '\0');
  for (size_t i = 0; i < random.size(); ++i) random[i] = char((i * 2654435761u) >> 13);
  random[1] = '\x77';
  const std::string kBasic("\x01\x10\x0F\x10\x0A\x00\x99\x22HELLO\x22\x00\x00\x00", 17);  // 10 PRINT"HELLO"
  const std::string kOtherProgram("\x00\xC0\xA9\x00\x8D\x19\xFF\x60", 8);                // LDA #0: STA $FF19: RTS
  fs::create_directory(work_ / "folder.prg");
  struct Case {
    std::string file, bytes, line;  // no bytes: the file is left as it is (or missing)
  };
  const Case kCases[] = {
      {"basic.prg", kBasic, "a BASIC program (it loads at $1001), not a picture made by tavrix"},
      {"cut.prg", good.substr(0, 20000), "a tavrix DFLI picture cut short: 20,000 of its 28,650 bytes"},
      {"altered.prg", altered, "begins as tavrix's pictures do, but its code at $2000 is none of tavrix's viewers"},
      {"other.prg", kOtherProgram, "a program that loads at $C000, not a picture made by tavrix"},
      {"random.bin", random, "a program that loads at $7700, not a picture made by tavrix"},
      {"empty.prg", std::string(), "empty file"},
      {"folder.prg", "", "is a folder, not a program file"},
      {"missing.prg", "", "No such file or directory"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    if (!c.bytes.empty() || c.file == "empty.prg") writeAll(work_ / c.file, c.bytes);
    const std::vector<std::string> before = files(work_);
    const Outcome r = run({"--decode", "--png", "decoded.png", c.file});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tavrix-cli: " + c.file + ": " + c.line + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(files(work_), before);
  }
  // The others in a batch are still decoded.
  const Outcome r = run({"-q", "--decode", "-o", "out", "basic.prg", "good.prg", "cut.prg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  EXPECT_EQ(files(work_ / "out"), std::vector<std::string>{"good.png"});
}

TEST_F(Cli, DecodeAndDiskUsageErrors) {
  writeAll(work_ / "a.png", testing::bad_inputs_detail::goodPng(64, 40));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case kCases[] = {
      {{"--decode"}, "no input program"},
      {{"--decode", "--mode", "dfli", "a.prg"}, "--mode does not apply to --decode, which shows what each program holds"},
      {{"--seed=3", "--decode", "a.prg"}, "--seed does not apply to --decode"},
      {{"--decode", "--prg", "b.prg", "a.prg"}, "--prg does not apply to --decode"},
      {{"--decode", "-"}, "standard input has no name to make an output name from; name it with --png"},
      {{"--disk-name", "PICS", "a.png"}, "--disk-name names the disk of --d64; give --d64 FILE too"},
      {{"--d64", "d.d64", "--disk-name", "seventeen letters", "a.png"}, "--disk-name: 'seventeen letters' is longer"},
      {{"--d64", "d.d64", "--disk-name", "   ", "a.png"}, "--disk-name: '   ' has nothing a disk name can show"},
      {{"--d64", "d.d64", "--prg", "a.prg", "-"}, "standard input has no name to give its program on the disk of --d64"},
      {{"--d64", "-", "--png", "-", "a.png"}, "--png - and --d64 - would both write to standard output"},
      {{"--d64", "out/a.png", "-o", "out", "a.png"}, "out/a.png would be written as the disk of --d64 and for a.png"},
  };
  for (const Case& c : kCases) {
    const Outcome r = run(c.args, "cat a.png | ");
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.err.rfind("tavrix-cli: " + c.message, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  EXPECT_EQ(files(work_), std::vector<std::string>{"a.png"});
}

std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// --d64: every picture's program on one disk, in input order, under names made from the
// inputs' names; alone it writes only the disk. cbmconvert reads the programs back.
TEST_F(Cli, DiskHoldsEveryProgramInInputOrder) {
  for (const char* folder : {"x", "y"}) {
    fs::create_directory(work_ / folder);
    fs::copy_file(TAVRIX_TEST_DATA "/chelsea.png", work_ / folder / "pic.png");
  }
  writeAll(work_ / "Pic one.png", testing::bad_inputs_detail::goodPng(160, 100));
  const std::vector<std::string> inputs = {"x/pic.png", "Pic one.png", "y/pic.png"};
  std::vector<std::string> args = {"-q", "--mode", "qfli", "--dither", "random", "--seed", "4"};
  std::vector<std::string> disk = args;
  for (const char* a : {"--d64", "three.d64", "--disk-name", "Holiday"}) disk.push_back(a);
  disk.insert(disk.end(), inputs.begin(), inputs.end());
  const Outcome r = run(disk);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(files(work_), (std::vector<std::string>{"Pic one.png", "three.d64", "x", "y"}));
  EXPECT_EQ(files(work_ / "x"), std::vector<std::string>{"pic.png"});

  std::vector<std::string> programs;
  for (size_t i = 0; i < inputs.size(); ++i) {
    std::vector<std::string> one = args;
    for (const std::string& a : {std::string("--prg"), "p" + std::to_string(i) + ".prg", inputs[i]}) one.push_back(a);
    ASSERT_EQ(run(one).status, 0);
    programs.push_back(readAll(work_ / ("p" + std::to_string(i) + ".prg")));
    ASSERT_EQ(programs.back().size(), 24554u);
  }
  const testing::ReadDisk read = testing::readDisk(bytesOf(readAll(work_ / "three.d64")));
  EXPECT_EQ(read.name, "HOLIDAY");
  ASSERT_EQ(read.files.size(), 3u);
  const std::string names[] = {"PIC", "PIC ONE", "PIC-2"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(read.files[i].name, names[i]);
    EXPECT_TRUE(read.files[i].bytes == bytesOf(programs[i])) << names[i];
  }
  EXPECT_EQ(read.blocksFree, 664 - 3 * 97);

  const std::string command = "cd '" + work_.string() + "' && mkdir got && cd got && cbmconvert -N -d ../three.d64 >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command << " (cbmconvert: tools/install-deps.sh installs it)";
  EXPECT_EQ(readAll(work_ / "got" / "pic.prg"), programs[0]);
  EXPECT_EQ(readAll(work_ / "got" / "pic one.prg"), programs[1]);
  EXPECT_EQ(readAll(work_ / "got" / "pic-2.prg"), programs[2]);

  // With -o the usual outputs come as well, and the disk holds the same programs.
  ASSERT_EQ(run({"-q", "--mode", "normal", "--d64", "two.d64", "-o", "out", "Pic one.png", "x/pic.png"}).status, 0);
  EXPECT_EQ(files(work_ / "out"), (std::vector<std::string>{"Pic one.png", "Pic one.prg", "pic.png", "pic.prg"}));
  const testing::ReadDisk two = testing::readDisk(bytesOf(readAll(work_ / "two.d64")));
  ASSERT_EQ(two.files.size(), 2u);
  EXPECT_EQ(two.name, "TAVRIX");
  EXPECT_TRUE(two.files[0].bytes == bytesOf(readAll(work_ / "out" / "Pic one.prg")));
  EXPECT_TRUE(two.files[1].bytes == bytesOf(readAll(work_ / "out" / "pic.prg")));
}

// A disk is written whole or not at all: one that would overflow names what did not fit,
// one that exists stays without --force.
TEST_F(Cli, DiskIsWrittenWholeOrNotAtAll) {
  std::vector<std::string> pictures;
  for (int i = 1; i <= 7; ++i) {
    pictures.push_back("c" + std::to_string(i) + ".png");
    writeAll(work_ / pictures.back(), testing::bad_inputs_detail::goodPng(64 + i, 40));
  }
  const std::string full =
      "tavrix-cli: big.d64: c6.png and c7.png do not fit: the pictures need 791 blocks and a disk holds 664; the "
      "disk is not written\n";
  std::vector<std::string> args = {"-q", "--mode", "dfli", "--d64", "big.d64"};
  args.insert(args.end(), pictures.begin(), pictures.end());
  Outcome r = run(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, full);
  EXPECT_FALSE(fs::exists(work_ / "big.d64"));
  // The pictures' own files are still written.
  args.insert(args.begin() + 5, {"-o", "out"});
  r = run(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, full);
  EXPECT_FALSE(fs::exists(work_ / "big.d64"));
  EXPECT_EQ(files(work_ / "out").size(), 14u);
  // The same for programs that are decoded.
  std::vector<std::string> decode = {"--decode", "--d64", "big.d64", "out/c1.prg"};
  for (int i = 2; i <= 6; ++i) decode.push_back("out/c" + std::to_string(i) + ".prg");
  r = run(decode);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tavrix-cli: big.d64: out/c6.prg does not fit: the pictures need 678 blocks and a disk holds 664; "
                   "the disk is not written\n");
  EXPECT_FALSE(fs::exists(work_ / "big.d64"));

  // An existing disk is kept unless forced.
  writeAll(work_ / "d.d64", "earlier");
  r = run({"-q", "--mode", "normal", "--d64", "d.d64", "c1.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tavrix-cli: d.d64: exists; use --force to replace it\n");
  EXPECT_EQ(readAll(work_ / "d.d64"), "earlier");
  r = run({"-q", "--force", "--mode", "normal", "--d64", "d.d64", "c1.png"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readAll(work_ / "d.d64").size(), 174848u);
}

// --decode --d64: programs of any modes onto one disk as they are; one that is not a tavrix
// picture fails and stays off it.
TEST_F(Cli, DecodedProgramsGoOnADiskAsTheyAre) {
  writeAll(work_ / "a.png", testing::bad_inputs_detail::goodPng(160, 100));
  for (const std::string mode : {"normal", "xs-dfli"})
    ASSERT_EQ(run({"-q", "--mode", mode, "--prg", mode + ".prg", "a.png"}).status, 0);
  writeAll(work_ / "basic.prg", std::string("\x01\x10\x07\x10\x0A\x00\x80\x00\x00\x00", 10));  // 10 END
  const Outcome r = run({"-v", "--decode", "--d64", "mixed.d64", "xs-dfli.prg", "basic.prg", "normal.prg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "tavrix-cli: basic.prg: a BASIC program (it loads at $1001), not a picture made by tavrix\n"
            "mixed.d64  disk \"TAVRIX\"  2 pictures  503 blocks free\n");
  const testing::ReadDisk read = testing::readDisk(bytesOf(readAll(work_ / "mixed.d64")));
  ASSERT_EQ(read.files.size(), 2u);
  EXPECT_EQ(read.files[0].name, "XS-DFLI");
  EXPECT_TRUE(read.files[0].bytes == bytesOf(readAll(work_ / "xs-dfli.prg")));
  EXPECT_EQ(read.files[1].name, "NORMAL");
  EXPECT_TRUE(read.files[1].bytes == bytesOf(readAll(work_ / "normal.prg")));
  EXPECT_EQ(files(work_), (std::vector<std::string>{"a.png", "basic.prg", "mixed.d64", "normal.prg", "xs-dfli.prg"}));
}

}  // namespace
}  // namespace tavrix
