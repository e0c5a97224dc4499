// The man page and the bash completion are written by hand: these tests keep them to the
// options the program has, from the shared options table and tavrix-cli --help.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "options/options.h"
#include "tests/test_support.h"

namespace tavrix {
namespace {

std::string output(const std::string& command) {
  std::string text;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) text.append(buffer, n);
    pclose(p);
  }
  return text;
}

// What the completion offers for the words typed so far (the last one being completed).
std::vector<std::string> completions(const std::vector<std::string>& words) {
  std::string script = "source '" TAVRIX_SOURCE_DIR "/data/tavrix-cli.bash'; COMP_WORDS=(tavrix-cli";
  for (const std::string& w : words) script += " '" + w + "'";
  script += "); COMP_CWORD=" + std::to_string(words.size()) + "; _tavrix_cli; printf '%s\\n' \"${COMPREPLY[@]}\"";
  std::string quoted;
  for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  const std::string text = output("bash -c '" + quoted + "'");
  std::vector<std::string> offered;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    if (end > start) offered.push_back(text.substr(start, end - start));
  return offered;
}

// Every option word of --help, "--name" and "-x": those that begin its indented lines,
// before the column where the descriptions start.
std::set<std::string> helpOptions() {
  const std::string help = output(TAVRIX_CLI " --help");
  std::set<std::string> words;
  for (size_t start = 0, end; (end = help.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string head = help.substr(start, std::min<size_t>(end - start, 25));
    if (head.rfind("  ", 0) != 0) continue;
    std::replace(head.begin(), head.end(), ',', ' ');
    std::istringstream tokens(head);
    for (std::string token; tokens >> token;) {
      // "--crop" and "-o", not a value such as "-" or "FILE"
      const size_t name = token.rfind("--", 0) == 0 ? 2 : 1;
      if (token[0] == '-' && token.size() > name && std::islower(static_cast<unsigned char>(token[name])) &&
          token.find('=') == std::string::npos)
        words.insert(token);
    }
  }
  return words;
}

TEST(Documentation, CompletionOffersTheOptionsAndTheirWords) {
  for (const Option& o : options()) {
    std::vector<std::string> values;
    for (const Choice& c : o.choices) values.emplace_back(c.word);
    const std::string name = std::string("--") + o.name;
    EXPECT_EQ(completions({name, ""}), values) << name;
    EXPECT_EQ(completions({name, "=", ""}), values) << name << "=";
    EXPECT_EQ(completions({name + "=" + values[0].substr(0, 1)}).front(), values[0]) << name << "=";
  }
  const std::vector<std::string> offered = completions({"-"});
  const std::set<std::string> offeredSet(offered.begin(), offered.end());
  const std::set<std::string> help = helpOptions();
  EXPECT_GE(help.size(), 19u);  // the parse found the options
  for (const std::string& word : help) EXPECT_TRUE(offeredSet.count(word)) << word << " is not completed";
  for (const std::string& word : offered) EXPECT_TRUE(help.count(word)) << word << " is completed but not in --help";
  for (const Option& o : options()) EXPECT_TRUE(offeredSet.count(std::string("--") + o.name)) << o.name;
}

TEST(Documentation, ManPageNamesEveryOptionAndWord) {
  const std::string page = testing::readAll(TAVRIX_SOURCE_DIR "/doc/tavrix-cli.1");
  ASSERT_FALSE(page.empty());
  auto roff = [](const std::string& s) {  // a hyphen is written \- in a man page
    std::string r;
    for (char c : s) r += c == '-' ? std::string("\\-") : std::string(1, c);
    return r;
  };
  for (const std::string& word : helpOptions()) EXPECT_NE(page.find(roff(word)), std::string::npos) << word;
  for (const Option& o : options())
    for (const Choice& c : o.choices)
      EXPECT_NE(page.find(roff(std::string(c.word))), std::string::npos) << o.name << " " << c.word;
  EXPECT_FALSE(testing::readAll(TAVRIX_SOURCE_DIR "/doc/tavrix.1").empty());
}

// The licence reads the same wherever a user or a packager looks for it, and everything that
// names the version names the program's.
TEST(Documentation, LicenceAndVersionAgreeEverywhere) {
  const std::string licence = testing::readAll(TAVRIX_SOURCE_DIR "/LICENSE");
  const std::string copyright = "Copyright (c) 2026 the tavrix authors";
  ASSERT_EQ(licence.rfind("MIT License\n\n" + copyright + "\n\n", 0), 0u) << licence.substr(0, 80);
  for (const char* file : {"README.md", "doc/tavrix.1", "doc/tavrix-cli.1", "debian/copyright", "data/tavrix.metainfo.xml"})
    EXPECT_NE(testing::readAll(std::string(TAVRIX_SOURCE_DIR "/") + file).find("SPDX-License-Identifier: MIT"),
              std::string::npos)
        << file;
  for (const char* page : {"doc/tavrix.1", "doc/tavrix-cli.1"}) {
    const std::string text = testing::readAll(std::string(TAVRIX_SOURCE_DIR "/") + page);
    EXPECT_NE(text.find(copyright), std::string::npos) << page;
    EXPECT_NE(text.find("\"tavrix " TAVRIX_VERSION "\""), std::string::npos) << page;
  }

  // debian/copyright holds LICENSE's permission text, as its format writes it: each line
  // indented by a space, an empty line as " .".
  const std::string package = testing::readAll(TAVRIX_SOURCE_DIR "/debian/copyright");
  std::string text, indented;
  const size_t permission = licence.find("Permission");
  ASSERT_NE(permission, std::string::npos);
  for (size_t start = permission, end; (end = licence.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = licence.substr(start, end - start);
    indented += line.empty() ? " .\n" : " " + line + "\n";
  }
  EXPECT_NE(package.find("Files: *\nCopyright: 2026 the tavrix authors\nLicense: MIT\n"), std::string::npos);
  EXPECT_NE(package.find("License: MIT\n" + indented), std::string::npos) << "the MIT text differs from LICENSE's";

  EXPECT_EQ(testing::readAll(TAVRIX_SOURCE_DIR "/debian/changelog").rfind("tavrix (" TAVRIX_VERSION ") ", 0), 0u)
      << "debian/changelog needs an entry for " TAVRIX_VERSION;
  EXPECT_NE(testing::readAll(TAVRIX_SOURCE_DIR "/data/tavrix.metainfo.xml").find("<release version=\"" TAVRIX_VERSION "\""),
            std::string::npos)
      << "data/tavrix.metainfo.xml needs a release " TAVRIX_VERSION;
}

}  // namespace
}  // namespace tavrix
