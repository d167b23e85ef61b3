// The renderer's lane kernels: RenderLanes.inc compiled for SSE2 (the x86-64 baseline)
// and for AVX2. This file is built with -ffp-contract=off: a fused multiply-add would
// round once where the portable kernel rounds twice. AVX2 alone is enabled (not FMA),
// so no contraction could happen here even without the flag.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/Renderer.h"

namespace {
// Two pi as the renderer has always written it (eleven decimals).
constexpr double kLaneTwoPi = 6.28318530718;
}  // namespace

// The kernels fill a few lanes of many small arrays; gcc would turn each fill into a
// call of memset, dozens of calls per part for a handful of bytes each.
#pragma GCC optimize("no-tree-loop-distribute-patterns")
#define KVO_LANES_FN Renderer::RenderLanesSse2
#define KVO_LANES_WIDEN(x) __builtin_convertvector(x, vd)
#include "engine/RenderLanes.inc"
#undef KVO_LANES_WIDEN
#undef KVO_LANES_FN

#if defined(__x86_64__) || defined(__i386__)
#pragma GCC push_options
#pragma GCC target("avx2")
#define KVO_LANES_FN Renderer::RenderLanesAvx2
// One instruction: gcc splits the generic conversion into halves through the stack
// (clang, which has no such builtin, makes the one instruction of it).
#if defined(__clang__)
#define KVO_LANES_WIDEN(x) __builtin_convertvector(x, vd)
#else
#define KVO_LANES_WIDEN(x) __builtin_ia32_cvtps2pd256(x)
#endif
#include "engine/RenderLanes.inc"
#undef KVO_LANES_WIDEN
#undef KVO_LANES_FN
#pragma GCC pop_options
#else
// Never chosen where the CPU has no AVX2 (see RenderKernelAvailable).
uint32_t Renderer::RenderLanesAvx2(const step& s, uint32_t left) { return RenderLanesSse2(s, left); }
#endif
