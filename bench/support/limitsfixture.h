#pragma once
// A limits file for the benchmark records of passfixture.h: bands set from quantiles of each channel's
// values, so that a chosen share of the values lies beyond the yellow and the red bounds.

#include "core/channelcatalogue.h"
#include "core/framelayout.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <vector>

/**
 * Limits for 18 analog channels, the warning level and a flag: about yellowShare of each analog
 * channel's values beyond a yellow bound (half on each side) and redShare beyond a red one.
 */
inline QByteArray limitsText(double yellowShare, double redShare, int persistence)
{
    QString text;
    int analog = 0;
    for (const ChannelDef &def : ChannelCatalogue::channels()) {
        if (def.kind != ChannelKind::Analog || FrameLayout::rawFieldOf(def.index).field < 0 || analog == 18)
            continue;
        ++analog;
        const int channels[] = { def.index };
        const FrameLayout::ColumnReader reader(channels);
        std::vector<double> values(reader.valueTable(0).begin(), reader.valueTable(0).end());
        std::sort(values.begin(), values.end());
        const auto at = [&values](double share) {
            return values[std::min(values.size() - 1, static_cast<std::size_t>(share * values.size()))];
        };
        text += QStringLiteral("[%1]\nRED_LOW = %2\nYELLOW_LOW = %3\nYELLOW_HIGH = %4\nRED_HIGH = %5\n"
                               "PERSISTENCE = %6\n")
                    .arg(QLatin1StringView(def.caption))
                    .arg(at(redShare / 2), 0, 'g', 17)
                    .arg(at(yellowShare / 2), 0, 'g', 17)
                    .arg(at(1 - yellowShare / 2), 0, 'g', 17)
                    .arg(at(1 - redShare / 2), 0, 'g', 17)
                    .arg(persistence);
    }
    text += QStringLiteral("[Battery_Warning]\nYELLOW_WHEN = 2\nRED_WHEN = 3\nPERSISTENCE = %1\n"
                           "[MTS_VBUS]\nRED_WHEN = 0\nPERSISTENCE = %1\n")
                .arg(std::max(persistence, 3));
    return text.toUtf8();
}
