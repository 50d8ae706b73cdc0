// Writes a synthetic KISS recording of one pass with plausible values, for the README screenshot
// and for trying the program:  korvex7_demo_recording tests/data/ui_demo_pass.kss

#include "tools/framemaker.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // arguments() includes the program name, so exactly one output path is accepted; anything else
    // is a usage error with status 2.
    if (args.size() != 2) {
        QTextStream(stderr) << "usage: korvex7_demo_recording OUTPUT.kss\n";
        return 2;
    }

    // With frames 2500 ms apart, the 240 frames span 239 × 2.5 s, just under ten minutes.
    constexpr int Frames = 240;
    constexpr double Pi = 3.14159265358979;
    const QDateTime start(QDate(2020, 9, 9), QTime(10, 31, 12), QTimeZone::utc());
    QByteArray out;
    for (int n = 0; n < Frames; ++n) {
        // Dividing by Frames - 1 makes the last frame (n = 239) reach exactly 1.
        const double t = n / double(Frames - 1); // 0..1 over the pass
        // One full turn every 37 frames.
        const double spin = 2 * Pi * n / 37.0; // the satellite turns slowly
        // The sine argument runs from 0.15π to 0.95π, so sun starts near 0.45, peaks at 1 when t =
        // 0.4375, and ends near 0.16.
        const double sun = std::max(0.0, std::sin(Pi * (0.15 + 0.8 * t)));

        // & 0xFF keeps the first value within a byte: at n = 143, 113 + 143 = 256 becomes 0.
        QByteArray f = FrameMaker::frame((113 + n) & 0xFF, 9, 7864320u + 5u * static_cast<std::uint32_t>(n));
        // Channels from 21 on sit in the word of their index minus one (channel 20 has none).
        using FrameLayout::setChannelValue;
        for (int b = 0; b < 3; ++b)
            setChannelValue(f, b, 19.5 + 2.5 * t + 0.4 * b);
        setChannelValue(f, 3, 0);
        setChannelValue(f, 4, 16.1 + 0.4 * sun);
        setChannelValue(f, 5, 310 + 6 * std::sin(spin));
        setChannelValue(f, 10, 142 + 9 * std::sin(spin * 0.5));
        setChannelValue(f, 11, 61 + 3 * std::cos(spin));
        setChannelValue(f, 12, 38 + 2 * std::sin(spin));
        setChannelValue(f, 13, 205 + 12 * sun);
        setChannelValue(f, 14, 1480 + 40 * sun);
        // Panel temperatures warm on the faces that turn to the sun.
        for (int p = 0; p < 5; ++p)
            setChannelValue(f, 15 + p, -8 + 30 * sun * (0.5 + 0.5 * std::sin(spin + p * Pi / 2.5)));
        for (int p = 0; p < 5; ++p)
            setChannelValue(f, 21 + p, std::max(0.0, 260 * sun * std::sin(spin + p * Pi / 2.5)));
        // Following the layout rule above, r = 25..27 writes channels 26..28, at 1850, 1875 and
        // 1900 plus a shared wobble.
        for (int r = 25; r <= 27; ++r)
            setChannelValue(f, r + 1, 1850 + 25 * (r - 25) + 10 * std::sin(spin));
        setChannelValue(f, 29, 16.5 + 1.5 * t);
        // Three three-axis magnetometers.
        for (int m = 0; m < 3; ++m) {
            for (int axis = 0; axis < 3; ++axis)
                setChannelValue(
                    f, 30 + 3 * m + axis, 2048 + (420 - 60 * m) * std::sin(spin + axis * 2 * Pi / 3 + 0.3 * m));
        }
        // w = 38..43 lands in channels 39..44, starting at 14 and rising 1.3 per channel.
        for (int w = 38; w <= 43; ++w)
            setChannelValue(f, w + 1, 14 + (w - 38) * 1.3 + 2 * t);
        for (int s = 0; s < 6; ++s) {
            // A negative sine is clamped to 0, so sensors facing away read the base value of 12.
            const double light = std::max(0.0, std::sin(spin + s * Pi / 3)) * sun;
            setChannelValue(f, 45 + s, 12 + 180 * light);
        }
        setChannelValue(f, 51, 21 + 3 * t);
        setChannelValue(f, 52, 20.5 + 3 * t);
        // w = 52..54 writes channels 53..55 with 1200, 1250 and 1300.
        for (int w = 52; w <= 54; ++w)
            setChannelValue(f, w + 1, 1200 + 50 * (w - 52));
        setChannelValue(f, 56, 17 + 2 * t);
        setChannelValue(f, 57, 980);
        setChannelValue(f, 58, 1015);
        setChannelValue(f, 60, 0); // battery warning NONE
        // Channels 61 onward hold one on/off value per flag.
        for (int flag = 0; flag < FrameLayout::FlagCount; ++flag) {
            const bool on = flag != 9 && flag != 10 && flag != 15; // MGM3 and RW_p5V switched off
            setChannelValue(f, 61 + flag, on ? 1 : 0);
        }

        // Each frame is stamped 2.5 s after the previous one: n = 4 gives 10:31:22.000 followed by
        // " UTC".
        const QString stamp = start.addMSecs(qint64(n) * 2500).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
            + QStringLiteral(" UTC");
        out += FrameMaker::kissRecord(f, stamp);
    }
    // A failed write exits with 1, which keeps it apart from the usage error's 2.
    if (!FrameMaker::writeFile(args.at(1), out)) {
        QTextStream(stderr) << "cannot write " << args.at(1) << '\n';
        return 1;
    }
    return 0;
}
