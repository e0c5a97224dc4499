#include "options/options.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrix {
namespace {

// The choices in item order: the window's settings file keeps item indices, so an option's
// order is part of what the file means.
TEST(Options, ChoicesInItemOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"crop", {"320x200-crop", "320x200-fit", "327x207-crop", "327x207-fit"}},
      {"mode", {"normal", "qfli", "dfli", "xs-dfli"}},
      {"dither", {"none", "floyd-steinberg", "pattern", "random", "mix-aware"}},
      {"oversaturate", {"none", "low", "mid", "hi", "max"}},
      {"sharpen", {"none", "low", "hi"}},
      {"hdr", {"none", "low", "hi"}},
      {"color-range", {"normal", "high", "max"}},
      {"colormap", {"absolute", "relative"}},
  };
  ASSERT_EQ(options().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Option& o = options()[i];
    EXPECT_STREQ(o.name, cases[i].name);
    std::vector<std::string> words;
    for (const Choice& c : o.choices) words.emplace_back(c.word);
    EXPECT_EQ(words, cases[i].words) << o.name;
  }
}

// Each choice sets a value of its own, which reads back as that choice, word and item alike.
TEST(Options, EveryChoiceSetsAndReadsBackItsOwnValue) {
  for (const Option& o : options()) {
    std::set<std::string_view> words, items;
    std::set<int> values;
    for (const Choice& c : o.choices) {
      words.insert(c.word);
      items.insert(c.item);
      values.insert(c.value);
      ConversionSettings s;
      o.set(s, c);
      EXPECT_EQ(o.chosen(s), &c) << o.name << " " << c.word;
      EXPECT_EQ(wordOf(o, s), c.word) << o.name;
      ConversionSettings byWord;
      setWord(byWord, o, c.word);
      EXPECT_EQ(byWord, s) << o.name << " " << c.word;
    }
    EXPECT_EQ(words.size(), o.choices.size()) << o.name;
    EXPECT_EQ(items.size(), o.choices.size()) << o.name;
    EXPECT_EQ(values.size(), o.choices.size()) << o.name;
  }
}

// A selector with no item: the mode without a viewer and the 75 % factor are values of their
// own; every other option falls back to its first choice.
TEST(Options, ValuesOfNoItem) {
  ConversionSettings s;
  for (const Option& o : options()) o.setNoItem(s);
  EXPECT_EQ(s, (ConversionSettings{.mode = OutputMode::NormalWithoutViewer, .oversaturation = Oversaturation::Desaturate}));
  EXPECT_EQ(oversaturatePercent(s.oversaturation), 75);
  for (const Option& o : options()) {
    const bool ofItsOwn = std::string(o.name) == "mode" || std::string(o.name) == "oversaturate";
    EXPECT_EQ(o.chosen(s) == nullptr, ofItsOwn) << o.name;
    EXPECT_EQ(wordOf(o, s).empty(), ofItsOwn) << o.name;
  }
}

TEST(Options, WordsAndModeWords) {
  struct Case {
    OutputMode mode;
    const char* word;
  };
  const Case cases[] = {{OutputMode::Normal, "normal"},
                        {OutputMode::Qfli, "qfli"},
                        {OutputMode::Dfli, "dfli"},
                        {OutputMode::XsDfli, "xs-dfli"},
                        {OutputMode::NormalWithoutViewer, ""}};
  for (const Case& c : cases) EXPECT_EQ(modeWord(c.mode), c.word);
  EXPECT_EQ(joinedWords(option("sharpen")), "none|low|hi");
  EXPECT_THROW(option("sharpness"), std::invalid_argument);
}

TEST(Options, UnknownWordsAreRefusedWithTheCommandLinesMessage) {
  struct Case {
    const char* option;
    const char* word;
    const char* message;
  };
  const Case cases[] = {
      {"mode", "x", "--mode: 'x' is not one of normal|qfli|dfli|xs-dfli"},
      {"dither", "Floyd-Steinberg", "--dither: 'Floyd-Steinberg' is not one of none|floyd-steinberg|pattern|random|mix-aware"},
      {"crop", "", "--crop: '' is not one of 320x200-crop|320x200-fit|327x207-crop|327x207-fit"},
  };
  for (const Case& c : cases) {
    ConversionSettings s;
    try {
      setWord(s, option(c.option), c.word);
      ADD_FAILURE() << c.option << " took '" << c.word << "'";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(s, ConversionSettings()) << "a refused word changes nothing";
  }
}

}  // namespace
}  // namespace tavrix
