/*
 * Builds a plain-text telemetry report and saves it through saveFile. tlmTextsForRecord fills a
 * caption, unit and value text for each channel of one record. tlmReportText sets those texts two
 * to a line in fixed-width columns under a title and a rule, with CR LF line ends. writeTlm
 * encodes the report as Latin-1 and writes it in one call.
 */
#include "output/tlmreport.h"

#include "output/savefile.h"

#include <QIODevice>

namespace {

constexpr auto Title = u"KORVEX-7 Telemetry Decoder";
constexpr int RuleLength = 54;

} // namespace

// A text already at or beyond width is returned whole, so it pushes the later columns right
// instead of being cut.
QString padRight(const QString &text, int width)
{
    if (text.size() >= width)
        return text;
    return text + QString(width - text.size(), u' ');
}

QString tlmReportText(const TlmTexts &channels)
{
    QString text;
    text.reserve(42 * 96);
    text += Title;
    text += u"\r\n";
    text += QString(RuleLength, u'=');
    text += u"\r\n\r\n";
    // The condition a + 1 < size stops before an unpaired last entry, so with an odd count the
    // final channel is not written.
    for (std::size_t a = 0; a + 1 < channels.size(); a += 2) {
        const TlmChannelText &left = channels[a];
        const TlmChannelText &right = channels[a + 1];
        text += padRight(left.caption, 25);
        text += padRight(left.value, 10);
        text += padRight(left.unit, 10);
        text += u" |  ";
        text += padRight(right.caption, 25);
        text += padRight(right.value, 10);
        text += padRight(right.unit, 8);
        text += u"\r\n";
    }
    return text;
}

bool writeTlm(QIODevice &device, const TlmTexts &channels)
{
    const QByteArray bytes = tlmReportText(channels).toLatin1();
    return device.write(bytes) == bytes.size();
}

Outcome writeTlmFile(const QString &path, const TlmTexts &channels)
{
    return saveFile(path, [&](QIODevice &device) { return writeTlm(device, channels); });
}

TlmTexts tlmTextsForRecord(const RecordStore &store, int index, const QLocale &locale)
{
    // For an index outside 1..recordCount() captions and units are still filled, but every value
    // stays empty.
    const bool shown = index >= 1 && index <= store.recordCount();
    TlmTexts texts;
    for (int channel = 0; channel < ChannelCount; ++channel) {
        TlmChannelText &row = texts[static_cast<std::size_t>(channel)];
        row.caption = ChannelCatalogue::caption(channel);
        row.unit = ChannelCatalogue::unit(channel);
        if (shown)
            row.value = ChannelCatalogue::valueText(channel, store.value(index, channel), locale);
    }
    return texts;
}
