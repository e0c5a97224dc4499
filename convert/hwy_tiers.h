#pragma once
// The fast tiers as Highway compiles them. Each fast kernel file includes
// hwy/foreach_target.h, which compiles it once per target: into namespace N_AVX3 for the
// avx512 tier (AVX-512 F, VL, DQ, BW), N_AVX2 for avx2 (with FMA, BMI2, F16C) and N_EMU128 for
// portable (plain C++ without intrinsics, the tier the browser build runs). driver/kernels.cpp
// fills each tier's table of stage functions from these namespaces; nothing dispatches
// behind the table's back.
#include <hwy/detect_targets.h>

// The portable tier is the baseline the project compiles for: with -mavx2 it would quietly
// become an AVX2 build, and GCC before 12.3 would make it HWY_SCALAR (CMakeLists.txt says why
// HWY_EMU128 is safe here).
static_assert(HWY_STATIC_TARGET == HWY_EMU128, "the portable tier must be Highway's HWY_EMU128");
static_assert((HWY_TARGETS & ~(HWY_AVX3 | HWY_AVX2 | HWY_EMU128)) == 0, "a Highway target that no tier selects");

// Declares a kernel's entry point once in each tier's namespace (inside namespace tavrix).
#define TAVRIX_PER_TIER(declaration) \
  namespace N_AVX3 {                 \
  declaration;                       \
  }                                  \
  namespace N_AVX2 {                 \
  declaration;                       \
  }                                  \
  namespace N_EMU128 {               \
  declaration;                       \
  }

// Whether this build holds a tier's code: x86-64 builds hold all three, others (the browser
// build) the portable one alone.
#define TAVRIX_BUILDS_AVX3 ((HWY_TARGETS & HWY_AVX3) != 0)
#define TAVRIX_BUILDS_AVX2 ((HWY_TARGETS & HWY_AVX2) != 0)
