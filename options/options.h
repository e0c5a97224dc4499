#pragma once
// The options as every front end shows them: each choice with its word (the command line's
// and the web page's), its item (the window's selectors) and the value it sets in
// ConversionSettings, in one row. Defined once for all three front ends; no Qt.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "convert/settings.h"

namespace tavrix {

// One choice of an option. `value` is the enum value it sets, as a number: an option's
// choices are written with their typed values (Option::make) and kept here in one form.
struct Choice {
  std::string_view word;  // --mode xs-dfli
  std::string_view item;  // "XS-DFLI (8x2 colormap)"
  int value;
};

template <class M>
struct MemberType;
template <class C, class E>
struct MemberType<E C::*> {
  using type = E;
};
// The type of a member of ConversionSettings, from a pointer to it.
template <auto Field>
using FieldType = typename MemberType<decltype(Field)>::type;

class Option {
 public:
  // A choice as the table writes it, with a value of the option's own enum.
  template <class E>
  struct Typed {
    std::string_view word, item;
    E value;
  };

  const char* name;          // on the command line: --name
  std::string_view summary;  // one sentence on what the option does
  std::vector<Choice> choices;

  // The option's value in `settings` becomes the choice's, or that of a selector with no item.
  void set(ConversionSettings& settings, const Choice& choice) const { set_(settings, choice.value); }
  void setNoItem(ConversionSettings& settings) const { set_(settings, noItem_); }
  // The choice whose value `settings` holds; nullptr for the value of a selector with no item.
  const Choice* chosen(const ConversionSettings& settings) const;

  // Field is the member of ConversionSettings the option sets: every choice's value, and the
  // value of no item, must be of its type.
  template <auto Field, class E = FieldType<Field>>
  static Option make(const char* name, std::initializer_list<Typed<std::type_identity_t<E>>> choices,
                     std::type_identity_t<E> noItem, std::string_view summary) {
    Option o(name, summary, int(noItem));
    for (const Typed<E>& c : choices) o.choices.push_back({c.word, c.item, int(c.value)});
    o.set_ = [](ConversionSettings& s, int v) { s.*Field = E(v); };
    o.get_ = [](const ConversionSettings& s) { return int(s.*Field); };
    return o;
  }

 private:
  Option(const char* n, std::string_view s, int noItem) : name(n), summary(s), noItem_(noItem) {}
  int noItem_;  // the value a selector with no item selected stands for
  void (*set_)(ConversionSettings&, int) = nullptr;
  int (*get_)(const ConversionSettings&) = nullptr;
};

// In the command line's order: crop, mode, dither, oversaturate, sharpen, hdr, color-range,
// colormap.
const std::array<Option, 8>& options();
const Option& option(std::string_view name);  // throws std::invalid_argument for no such option

// "a|b|c": an option's words for messages and help.
std::string joinedWords(const Option& option);
// The word of the choice `settings` holds for an option; empty for a selector with no item.
std::string_view wordOf(const Option& option, const ConversionSettings& settings);
// The command line's word for a mode ("xs-dfli"); empty for a conversion without a mode.
std::string_view modeWord(OutputMode mode);

// The values of the command line as every front end that takes them in words reads them.
// Each throws std::invalid_argument with the command line's message for a value it refuses,
// such as "--mode: 'x' is not one of normal|qfli|dfli|xs-dfli".
void setWord(ConversionSettings& settings, const Option& option, std::string_view word);
uint64_t parsedSeed(std::string_view text);      // --seed: 0 to 2^64 - 1
bool parsedPlainKernels(std::string_view text);  // --kernels plain|fast

}  // namespace tavrix
