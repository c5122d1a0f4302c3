// The arithmetic of the transfer phases: a tick's speed, its bonus and the measuring
// window. Pure functions; the phase's memory lives in PhaseSampler.
#pragma once

#include <cstdint>

namespace com::quorvex::qvxsdk {

/// The width of a tick: a phase takes at most one sample per tick.
inline constexpr int64_t SAMPLE_TICK_MS = 100;
/// The wait before each stream of a phase is started.
inline constexpr int64_t STREAM_SPACING_MS = 300;
/// Applied to every measured throughput.
inline constexpr double OVERHEAD_FACTOR = 1.06;
/// The largest bonus, in milliseconds, that one tick adds.
inline constexpr int32_t BONUS_CAP_MS = 100;
/// A phase measures until (elapsed + bonusTime) / 1000 in whole seconds exceeds this.
inline constexpr int64_t PHASE_WINDOW_S = 15;

/// Bytes per second of `totalLoaded` bytes over `elapsedMs`; 0.0 when no time has passed.
double bytesPerSecond(int64_t totalLoaded, int64_t elapsedMs);

/// Megabits per second, overhead included, with two decimals (half to even).
double speedOf(double bytesPerSecond);

/// The bonus of a tick in milliseconds (not rounded): bytes/s × 6.4 / 100,000.
double bonusOf(double bytesPerSecond);

/// What a tick's bonus adds to the phase's bonus time: its whole part, or the cap when
/// it is above the cap.
int32_t bonusAddition(double bonus);

/// True once the measuring window is used up: (elapsed + bonusTime) / 1000 > 15 in
/// integer division, i.e. from 16,000 ms on.
bool windowUsedUp(int64_t elapsedMs, int32_t bonusTime);

}  // namespace com::quorvex::qvxsdk
