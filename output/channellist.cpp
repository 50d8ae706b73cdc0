/*
 * Builds the channel catalogue as JSON text by hand, writing one object per line in the order
 * channels() returns them. Strings are quoted with only the quote and the backslash escaped.
 */
#include "output/channellist.h"

#include "core/channelcatalogue.h"

namespace {

void appendJsonString(QByteArray &out, const char *text)
{
    out += '"';
    for (const char *c = text; *c != '\0'; ++c) {
        if (*c == '"' || *c == '\\')
            out += '\\';
        out += *c; // the catalogue's texts are printable ASCII
    }
    out += '"';
}

const char *kindName(ChannelKind kind)
{
    switch (kind) {
    case ChannelKind::Analog:
        return "analog";
    case ChannelKind::Warning:
        return "warning";
    case ChannelKind::Flag:
        return "flag";
    }
    // Reached only for a value outside the three kinds; it gives an empty kind.
    return "";
}

} // namespace

QByteArray channelListJson()
{
    QByteArray out = "[\n";
    for (const ChannelDef &channel : ChannelCatalogue::channels()) {
        out += "{\"index\":" + QByteArray::number(channel.index) + ",\"caption\":";
        appendJsonString(out, channel.caption);
        out += ",\"unit\":";
        appendJsonString(out, channel.unit);
        out += ",\"kind\":\"";
        out += kindName(channel.kind);
        out += "\",\"group\":" + QByteArray::number(channel.group) + '}';
        // The comma is left out after the channel whose index is ChannelCount - 1, so that channel
        // must come last.
        out += channel.index + 1 < ChannelCount ? ",\n" : "\n";
    }
    out += "]\n";
    return out;
}
