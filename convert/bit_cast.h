#pragma once
// std::bit_cast, which the standard library of the browser build (Emscripten 3.1.6) lacks;
// both compilers have the builtin it is made of.
namespace tavrix {

template <class To, class From>
constexpr To bitCast(const From& from) {
  static_assert(sizeof(To) == sizeof(From));
  return __builtin_bit_cast(To, from);
}

}  // namespace tavrix
