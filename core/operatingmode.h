#pragma once
// Names of the satellite's operating mode codes (the opMode field of a record).

#include <QString>

#include <array>
#include <optional>

inline constexpr std::array<const char *, 11> OperatingModeNames = {
    "OFF",
    "TEST",
    "AWAIT LAUNCH",
    "LAUNCH",
    "LATENCY",
    "INIT",
    "COMMISSIONING",
    "SAFE",
    "BEACON",
    "NOMINAL",
    "EXPERIMENT",
};

/** The name of an operating mode code; codes 11..255 have none. */
inline std::optional<QString> operatingModeName(int opMode)
{
    if (opMode < 0 || opMode >= static_cast<int>(OperatingModeNames.size()))
        return std::nullopt;
    return QString::fromLatin1(OperatingModeNames[static_cast<std::size_t>(opMode)]);
}
