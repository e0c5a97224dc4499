// tavrix-cli: the converter without a window. Qt's image readers need no application
// object; their warnings are dropped because every failure comes back as an error.
#include <QtGlobal>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "cli/batch.h"
#include "cli/options.h"

int main(int argc, char** argv) {
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  // A closed pipe on standard output is an error to report, not a reason to die silently.
  std::signal(SIGPIPE, SIG_IGN);
  using namespace tavrix::cli;
  try {
    const Options options = parseOptions(argc, argv);
    if (options.help) {
      std::fputs(helpText().c_str(), stdout);
      return 0;
    }
    if (options.version) {
      std::puts("tavrix " TAVRIX_VERSION);
      return 0;
    }
    const int status = runBatch(options);
#if !defined(__SANITIZE_ADDRESS__)
    // Every file is written, synced and closed by now. Tearing down Qt's statics and the
    // thread pool would add 1-2 ms to every run of a script's loop, for nothing.
    std::fflush(nullptr);
    std::_Exit(status);
#endif
    return status;
  } catch (const UsageError& e) {
    std::fprintf(stderr, "tavrix-cli: %s (see tavrix-cli --help)\n", e.what());
    return 2;
  }
}
