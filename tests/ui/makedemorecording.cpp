// Writes a synthetic KISS recording of one pass with plausible values, for the README screenshot
// and for trying the program:  korvex7_demo_recording tests/data/ui_demo_pass.kss

#include "tests/ui/testframes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace {

// Rounds to the nearest integer and clamps to 0..4095, so calibration inverses that overshoot give
// the end value rather than wrapping. For example, -3.2 gives 0 and 5000 gives 4095.
std::uint32_t clampRaw(double raw)
{
    return static_cast<std::uint32_t>(std::clamp(std::lround(raw), 0L, 4095L));
}

// The inverses of the calibrations, so the channels show the engineering values asked for.
std::uint32_t batteryTempRaw(double celsius)
{
    // Undoes a quadratic calibration: 20 °C gives s = 43.33, and 2333 - (3600 - 1877.8) / 1.72
    // rounds to raw 1332.
    const double s = 60 - celsius / 1.2;
    return clampRaw(2333 - (3600 - s * s) / 1.72);
}

// A linear inverse at and above 0 °C (20 °C gives 1768), and a quadratic inverse below it (-8 °C
// gives root 5.398, so raw 1674).
std::uint32_t tempCurveRaw(double celsius)
{
    if (celsius >= 0)
        return clampRaw(celsius / 0.336 + 1708.1);
    const double root = 4.15 - celsius / 6.41;
    return clampRaw(1712.2 - (root * root - 17.24) / 0.31);
}

// 142 mA gives 142 * 0.2326 + 0.42 = 33.45, so raw 33.
std::uint32_t supplyCurrentRaw(double milliamps)
{
    return clampRaw(milliamps * 232.6 / 1000 + 0.42);
}

// The same linear inverse as the supply currents, but each panel brings its own gain k and offset
// c.
std::uint32_t panelCurrentRaw(double milliamps, double k, double c)
{
    return clampRaw(milliamps * k / 1000 + c);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // Exactly one argument after the program name is accepted. Usage errors exit with 2, and write
    // failures exit with 1.
    if (args.size() != 2) {
        QTextStream(stderr) << "usage: korvex7_demo_recording OUTPUT.kss\n";
        return 2;
    }

    constexpr int Frames = 240;
    constexpr double Pi = 3.14159265358979;
    const QDateTime start(QDate(2020, 9, 9), QTime(10, 31, 12), QTimeZone::utc());
    // Every record is collected in memory, and the file is written once after the loop.
    QByteArray out;
    for (int n = 0; n < Frames; ++n) {
        // The divisor is Frames - 1 so that the last frame lands exactly on t = 1.
        const double t = n / double(Frames - 1); // 0..1 over the pass
        // One full turn every 37 frames.
        const double spin = 2 * Pi * n / 37.0;   // the satellite turns slowly
        // Rises from sin(0.15π) ≈ 0.45 at t = 0 to 1 at t = 0.4375, then falls to sin(0.95π) ≈
        // 0.16 at the end.
        const double sun = std::max(0.0, std::sin(Pi * (0.15 + 0.8 * t)));

        // The first argument wraps to 8 bits, so frame 143 gives 0. The third argument grows by 5
        // per frame.
        QByteArray f = TestFrames::frame((113 + n) & 0xFF, 9, 7864320u + 5u * static_cast<std::uint32_t>(n));
        using TestFrames::setWord;
        for (int b = 0; b < 3; ++b)
            setWord(f, b, batteryTempRaw(19.5 + 2.5 * t + 0.4 * b));
        setWord(f, 3, 0);
        setWord(f, 4, clampRaw((16.1 + 0.4 * sun) * 264.1 - 4039));
        setWord(f, 5, clampRaw(310 + 6 * std::sin(spin)));
        setWord(f, 10, supplyCurrentRaw(142 + 9 * std::sin(spin * 0.5)));
        setWord(f, 11, supplyCurrentRaw(61 + 3 * std::cos(spin)));
        setWord(f, 12, supplyCurrentRaw(38 + 2 * std::sin(spin)));
        setWord(f, 13, supplyCurrentRaw(205 + 12 * sun));
        setWord(f, 14, clampRaw(1480 + 40 * sun));
        // Panel temperatures warm on the faces that turn to the sun.
        for (int p = 0; p < 5; ++p)
            setWord(f, 15 + p, tempCurveRaw(-8 + 30 * sun * (0.5 + 0.5 * std::sin(spin + p * Pi / 2.5))));
        // Each panel's gain and offset pair goes to panelCurrentRaw. Panels 0 and 3 share their
        // values.
        const double k[] = {810.64, 656.02, 853.8, 810.64, 638.81};
        const double c[] = {1688.3, 1622.3, 1798.4, 1688.3, 1571.8};
        for (int p = 0; p < 5; ++p)
            setWord(f, 20 + p,
                    panelCurrentRaw(std::max(0.0, 260 * sun * std::sin(spin + p * Pi / 2.5)), k[p], c[p]));
        for (int r = 25; r <= 27; ++r)
            setWord(f, r, clampRaw(1850 + 25 * (r - 25) + 10 * std::sin(spin)));
        setWord(f, 28, tempCurveRaw(16.5 + 1.5 * t));
        // Three three-axis magnetometers.
        for (int m = 0; m < 3; ++m) {
            // The three axes are 120° apart. Each later magnetometer has an amplitude 60 smaller
            // and a phase 0.3 further on, all centred on 2048.
            for (int axis = 0; axis < 3; ++axis)
                setWord(f, 29 + 3 * m + axis,
                        clampRaw(2048 + (420 - 60 * m) * std::sin(spin + axis * 2 * Pi / 3 + 0.3 * m)));
        }
        for (int w = 38; w <= 43; ++w)
            setWord(f, w, tempCurveRaw(14 + (w - 38) * 1.3 + 2 * t));
        for (int s = 0; s < 6; ++s) {
            // Six sensors 60° apart. A sensor facing away is clamped to 0 and reads only the 12
            // offset.
            const double light = std::max(0.0, std::sin(spin + s * Pi / 3)) * sun;
            setWord(f, 44 + s, clampRaw((12 + 180 * light) * 17.7 - 201.4));
        }
        setWord(f, 50, tempCurveRaw(21 + 3 * t));
        setWord(f, 51, tempCurveRaw(20.5 + 3 * t));
        for (int w = 52; w <= 54; ++w)
            setWord(f, w, clampRaw(1200 + 50 * (w - 52)));
        setWord(f, 55, tempCurveRaw(17 + 2 * t));
        setWord(f, 56, clampRaw(980));
        setWord(f, 57, clampRaw(1015));
        TestFrames::setField(f, 977, 2, 0); // battery warning NONE
        // Seventeen 1-bit fields at offsets 979..995. All are set except flags 9, 10 and 15.
        for (int flag = 0; flag < 17; ++flag) {
            const bool on = flag != 9 && flag != 10 && flag != 15; // MGM3 and RW_p5V switched off
            TestFrames::setField(f, 979 + flag, 1, on ? 1 : 0);
        }

        // Records are 2.5 s apart, so the 240th record comes 597.5 s after the start.
        const QString stamp = start.addMSecs(qint64(n) * 2500).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                              + QStringLiteral(" UTC");
        out += TestFrames::kissRecord(f, stamp);
    }
    if (!TestFrames::writeFile(args.at(1), out)) {
        QTextStream(stderr) << "cannot write " << args.at(1) << '\n';
        return 1;
    }
    return 0;
}
