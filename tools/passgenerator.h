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

    /** Writes a big-endian field at 1-based bit position pos (bit 1 = MSB of byte 0), width 1..32. */
    static void setField(QByteArray &frame, int pos, int width, std::uint32_t value);
    /** Writes channel index channel's 12-bit word (channels 0..5, 10..19, 21..58). */
    static void setChannelRaw(QByteArray &frame, int channel, int raw);

    /** Raw values that the frame decoder turns back into the given engineering value. */
    static int rawForTempCurve(double celsius); ///< valid from about 0 C up
    static int rawForBatteryTemp(double celsius); ///< valid for 0..71 C
    static int rawForBatteryVoltage(double volts);
    static int rawForSupplyCurrent(double milliamps);
    static int rawForPanelCurrent(double milliamps, double k, double c);
    static int rawForSs6(double millivolts);

private:
    double noise(double amplitude);

    std::uint32_t m_clock;
    int m_secondsPerFrame;
    std::uint64_t m_frames = 0;
    std::mt19937 m_random;
};
