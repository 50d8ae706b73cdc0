#include "tools/passgenerator.h"

#include "core/frameencoder.h"
#include "core/framelayout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double OrbitSeconds = 5640; // about 94 minutes
constexpr double SpinSeconds = 120;
constexpr double EclipseStart = 0.62; // orbit phase of entering and leaving the earth's shadow
constexpr double EclipseEnd = 0.97;

} // namespace

PassGenerator::PassGenerator(std::uint32_t missionClockStart, int secondsPerFrame, std::uint32_t seed)
    : m_clock(missionClockStart)
    , m_secondsPerFrame(secondsPerFrame)
    , m_random(seed)
{ }

double PassGenerator::noise(double amplitude)
{
    return std::uniform_real_distribution<double>(-amplitude, amplitude)(m_random);
}

QByteArray PassGenerator::nextFrame()
{
    using std::numbers::pi;
    using namespace FrameLayout;
    FrameHeader header;
    header.sequence = static_cast<std::uint8_t>(m_frames % 256);
    header.opMode = 9;
    header.missionClock = m_clock & 0x7FFFFFFFu; // the decoder reads 2^31 and above as 0
    QByteArray frame = encodeFrame(header);

    const double t = m_clock;
    const double orbit = std::fmod(t, OrbitSeconds) / OrbitSeconds;
    const bool sunlit = orbit < EclipseStart || orbit >= EclipseEnd;
    const double spin = 2 * pi * std::fmod(t, SpinSeconds) / SpinSeconds;
    const double drift = std::sin(2 * pi * orbit);

    // Batteries and power supply.
    for (int ch = 0; ch < 3; ++ch)
        setChannelValue(frame, ch, 18 + 4 * drift + ch * 0.5 + noise(0.3));
    setChannelRaw(frame, 3, 0);
    setChannelValue(frame, 4, (sunlit ? 16.4 : 15.9) + 0.2 * drift + noise(0.02));
    setChannelRaw(frame, 5, 2100 + static_cast<int>(noise(4)));
    const double supply[] = { 180, 45, 40, 120 };
    for (int i = 0; i < 4; ++i)
        setChannelValue(frame, 10 + i, supply[i] + noise(3));
    setChannelRaw(frame, 14, 1900 + static_cast<int>(noise(10)));

    // Sun on the panels: X and Y turn with the spin, Z+ sees the sun at a fixed elevation.
    const double sunX = std::cos(spin);
    const double sunY = std::sin(spin);
    const double sunZ = 0.35;
    const double illumination[] = { sunX, -sunX, sunY, -sunY, sunZ, -sunZ };
    auto lit = [&](int face) { return sunlit ? std::max(0.0, illumination[face]) : 0.0; };

    for (int face = 0; face < 5; ++face) // PV temps X+, X-, Y+, Y-, Z+ (channels 15..19)
        setChannelValue(frame, 15 + face, (sunlit ? 25 : 5) + 10 * drift + 8 * lit(face) + noise(0.4));
    for (int face = 0; face < 5; ++face) // panel currents X+, X-, Y+, Y-, Z+ (channels 21..25)
        setChannelValue(frame, 21 + face, lit(face) * 310 + std::abs(noise(2)));

    setChannelRaw(frame, 26, 2000 + static_cast<int>(noise(5)));
    setChannelRaw(frame, 27, 1980 + static_cast<int>(noise(5)));
    setChannelRaw(frame, 28, 1990 + static_cast<int>(noise(5)));
    setChannelValue(frame, 29, 12 + 3 * drift + noise(0.3));

    // Three magnetometers, each seeing the field turn with the spin (axes slightly different).
    for (int m = 0; m < 3; ++m) {
        const double phase = spin + m * 0.05;
        setChannelRaw(frame, 30 + 3 * m, 2048 + static_cast<int>(1400 * std::cos(phase) + noise(6)));
        setChannelRaw(frame, 31 + 3 * m, 2048 + static_cast<int>(1400 * std::sin(phase) + noise(6)));
        setChannelRaw(frame, 32 + 3 * m, 2048 + static_cast<int>(600 * std::cos(2 * pi * orbit) + noise(6)));
    }

    for (int ch = 39; ch <= 44; ++ch)
        setChannelValue(frame, ch, 14 + (ch - 39) + 4 * drift + noise(0.3));
    for (int face = 0; face < 6; ++face)
        setChannelValue(frame, 45 + face, 11.4 + 220 * lit(face) + std::abs(noise(0.5)));
    setChannelValue(frame, 51, 22 + 2 * drift + noise(0.3));
    setChannelValue(frame, 52, 23 + 2 * drift + noise(0.3));
    for (int ch : { 53, 54, 55, 57, 58 })
        setChannelRaw(frame, ch, 1000 + 100 * (ch - 53) + static_cast<int>(noise(3)));
    setChannelValue(frame, 56, 20 + 3 * drift + noise(0.3));

    // Battery warning NONE, every supply switched on.
    setField(frame, WarningPos, WarningWidth, 0);
    setField(frame, FirstFlagPos, FlagCount, 0x1FFFF);

    ++m_frames;
    m_clock += static_cast<std::uint32_t>(m_secondsPerFrame);
    return frame;
}
