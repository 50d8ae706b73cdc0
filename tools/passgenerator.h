#pragma once
// Plausible KORVEX7 frames of a pass, for the simulator, the tests and the benchmarks.

#include <QByteArray>

#include <cstdint>
#include <random>

/**
 * Generates 125-byte downlink frames of a spinning satellite on its orbit: the sequence number counts
 * (wrapping at 256), the mission clock ticks by secondsPerFrame, the operating mode is 9 (NOMINAL),
 * temperatures drift slowly, the solar panel currents and sun sensors follow the sun as the satellite
 * spins and drop to nothing in eclipse, and the three magnetometers turn with the spin.
 * The same seed gives the same frames.
 */
class PassGenerator final
{
public:
    explicit PassGenerator(
        std::uint32_t missionClockStart = 31'536'000, int secondsPerFrame = 1, std::uint32_t seed = 7);

    /** The next frame (125 bytes). */
    QByteArray nextFrame();

    /** Frames generated so far. */
    std::uint64_t framesMade() const { return m_frames; }
    /** Mission clock of the next frame, in seconds. */
    std::uint32_t missionClock() const { return m_clock; }

private:
    double noise(double amplitude);

    std::uint32_t m_clock;
    int m_secondsPerFrame;
    std::uint64_t m_frames = 0;
    std::mt19937 m_random;
};
