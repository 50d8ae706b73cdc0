#include "tools/passgenerator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double OrbitSeconds = 5640; // about 94 minutes
constexpr double SpinSeconds = 120;
constexpr double EclipseStart = 0.62; // orbit phase of entering and leaving the earth's shadow
constexpr double EclipseEnd = 0.97;
constexpr int FrameLength = 125;

int clampRaw(double raw)
{
    return static_cast<int>(std::clamp(std::lround(raw), 0L, 4095L));
}

// AX.25 address field: six characters shifted left by one bit, then the SSID byte.
void setAddress(QByteArray &frame, int offset, const char *callsign, std::uint8_t ssidByte)
{
    for (int i = 0; i < 6; ++i)
        frame[offset + i] = static_cast<char>(static_cast<std::uint8_t>(callsign[i]) << 1);
    frame[offset + 6] = static_cast<char>(ssidByte);
}

} // namespace

PassGenerator::PassGenerator(std::uint32_t missionClockStart, int secondsPerFrame, std::uint32_t seed)
    : m_clock(missionClockStart)
    , m_secondsPerFrame(secondsPerFrame)
    , m_random(seed)
{ }

void PassGenerator::setField(QByteArray &frame, int pos, int width, std::uint32_t value)
{
    for (int i = 0; i < width; ++i) {
        const int bit = pos - 1 + i; // 0-based from the MSB of byte 0
        const int byte = bit / 8;
        if (byte >= frame.size())
            return;
        const auto mask = static_cast<std::uint8_t>(0x80u >> (bit % 8));
        const bool set = (value >> (width - 1 - i)) & 1u;
        auto b = static_cast<std::uint8_t>(frame[byte]);
        b = set ? (b | mask) : (b & ~mask);
        frame[byte] = static_cast<char>(b);
    }
}

void PassGenerator::setChannelRaw(QByteArray &frame, int channel, int raw)
{
    const int word = channel <= 19 ? channel : channel - 1;
    setField(frame, 281 + 12 * word, 12, static_cast<std::uint32_t>(std::clamp(raw, 0, 4095)));
}

int PassGenerator::rawForTempCurve(double celsius)
{
    return std::max(1707, clampRaw(celsius / 0.336 + 1708.1));
}

int PassGenerator::rawForBatteryTemp(double celsius)
{
    const double root = 60 - celsius / 1.2;
    return std::max(240, clampRaw(2333 - (3600 - root * root) / 1.72));
}

int PassGenerator::rawForBatteryVoltage(double volts)
{
    return clampRaw(volts * 264.1 - 4039);
}

int PassGenerator::rawForSupplyCurrent(double milliamps)
{
    return clampRaw(milliamps * 232.6 / 1000 + 0.42);
}

int PassGenerator::rawForPanelCurrent(double milliamps, double k, double c)
{
    return clampRaw(c + milliamps * k / 1000);
}

int PassGenerator::rawForSs6(double millivolts)
{
    return clampRaw(millivolts * 17.7 - 201.4);
}

double PassGenerator::noise(double amplitude)
{
    return std::uniform_real_distribution<double>(-amplitude, amplitude)(m_random);
}

QByteArray PassGenerator::nextFrame()
{
    using std::numbers::pi;
    QByteArray frame(FrameLength, '\0');
    setAddress(frame, 0, "CQ    ", 0x60);
    setAddress(frame, 7, "KORVX7", 0x61);
    frame[14] = 0x03; // UI frame
    frame[15] = static_cast<char>(0xF0);

    const double t = m_clock;
    const double orbit = std::fmod(t, OrbitSeconds) / OrbitSeconds;
    const bool sunlit = orbit < EclipseStart || orbit >= EclipseEnd;
    const double spin = 2 * pi * std::fmod(t, SpinSeconds) / SpinSeconds;
    const double drift = std::sin(2 * pi * orbit);

    setField(frame, 193, 8, static_cast<std::uint32_t>(m_frames % 256));
    setField(frame, 241, 8, 9);
    setField(frame, 249, 32, m_clock & 0x7FFFFFFFu);

    // Batteries and power supply.
    for (int ch = 0; ch < 3; ++ch)
        setChannelRaw(frame, ch, rawForBatteryTemp(18 + 4 * drift + ch * 0.5 + noise(0.3)));
    setChannelRaw(frame, 3, 0);
    setChannelRaw(frame, 4, rawForBatteryVoltage((sunlit ? 16.4 : 15.9) + 0.2 * drift + noise(0.02)));
    setChannelRaw(frame, 5, 2100 + static_cast<int>(noise(4)));
    const double supply[] = { 180, 45, 40, 120 };
    for (int i = 0; i < 4; ++i)
        setChannelRaw(frame, 10 + i, rawForSupplyCurrent(supply[i] + noise(3)));
    setChannelRaw(frame, 14, 1900 + static_cast<int>(noise(10)));

    // Sun on the panels: X and Y turn with the spin, Z+ sees the sun at a fixed elevation.
    const double sunX = std::cos(spin);
    const double sunY = std::sin(spin);
    const double sunZ = 0.35;
    const double illumination[] = { sunX, -sunX, sunY, -sunY, sunZ, -sunZ };
    auto lit = [&](int face) { return sunlit ? std::max(0.0, illumination[face]) : 0.0; };

    for (int face = 0; face < 5; ++face) // PV temps X+, X-, Y+, Y-, Z+ (channels 15..19)
        setChannelRaw(frame, 15 + face, rawForTempCurve((sunlit ? 25 : 5) + 10 * drift + 8 * lit(face) + noise(0.4)));
    struct Panel {
        int channel;
        double k;
        double c;
    };
    const Panel panels[] = { { 21, 810.64, 1688.3 }, { 22, 656.02, 1622.3 }, { 23, 853.8, 1798.4 },
        { 24, 810.64, 1688.3 }, { 25, 638.81, 1571.8 } };
    for (int face = 0; face < 5; ++face)
        setChannelRaw(frame, panels[face].channel,
            rawForPanelCurrent(lit(face) * 310 + std::abs(noise(2)), panels[face].k, panels[face].c));

    setChannelRaw(frame, 26, 2000 + static_cast<int>(noise(5)));
    setChannelRaw(frame, 27, 1980 + static_cast<int>(noise(5)));
    setChannelRaw(frame, 28, 1990 + static_cast<int>(noise(5)));
    setChannelRaw(frame, 29, rawForTempCurve(12 + 3 * drift + noise(0.3)));

    // Three magnetometers, each seeing the field turn with the spin (axes slightly different).
    for (int m = 0; m < 3; ++m) {
        const double phase = spin + m * 0.05;
        setChannelRaw(frame, 30 + 3 * m, 2048 + static_cast<int>(1400 * std::cos(phase) + noise(6)));
        setChannelRaw(frame, 31 + 3 * m, 2048 + static_cast<int>(1400 * std::sin(phase) + noise(6)));
        setChannelRaw(frame, 32 + 3 * m, 2048 + static_cast<int>(600 * std::cos(2 * pi * orbit) + noise(6)));
    }

    for (int ch = 39; ch <= 44; ++ch)
        setChannelRaw(frame, ch, rawForTempCurve(14 + (ch - 39) + 4 * drift + noise(0.3)));
    for (int face = 0; face < 6; ++face)
        setChannelRaw(frame, 45 + face, rawForSs6(11.4 + 220 * lit(face) + std::abs(noise(0.5))));
    setChannelRaw(frame, 51, rawForTempCurve(22 + 2 * drift + noise(0.3)));
    setChannelRaw(frame, 52, rawForTempCurve(23 + 2 * drift + noise(0.3)));
    for (int ch : { 53, 54, 55, 57, 58 })
        setChannelRaw(frame, ch, 1000 + 100 * (ch - 53) + static_cast<int>(noise(3)));
    setChannelRaw(frame, 56, rawForTempCurve(20 + 3 * drift + noise(0.3)));

    // Battery warning NONE, every supply switched on.
    setField(frame, 977, 2, 0);
    setField(frame, 979, 17, 0x1FFFF);

    ++m_frames;
    m_clock += static_cast<std::uint32_t>(m_secondsPerFrame);
    return frame;
}
