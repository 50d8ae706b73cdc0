#pragma once
// A KISS server's address as people write it: "host:port", "[v6]:port", a bare IPv6 literal or a host.
//
//   localhost:8001        host localhost, port 8001
//   192.0.2.7:8001        host 192.0.2.7, port 8001
//   [::1]:8001            host ::1, port 8001 (the brackets set the port apart from the address)
//   [::1]  ::1  fe80::1   host only: two or more colons without brackets are an IPv6 address
//   localhost             host only

#include <QString>
#include <QStringView>

#include <optional>

struct ServerAddress {
    QString host; ///< without brackets
    std::optional<quint16> port; ///< when the text names one

    /** host:port for people, with brackets around an IPv6 host: "[::1]:8001", "localhost:8001". */
    QString text() const;
    /** The host as written beside a port: bracketed when it holds a colon. */
    QString hostText() const;

    bool operator==(const ServerAddress &) const = default;
};

/**
 * The address in text, or nothing when it is not one: an empty host, an unclosed bracket, text
 * after "]" other than ":port", or a port that is not a whole number 1..65535.
 */
std::optional<ServerAddress> parseServerAddress(QStringView text);

/** A decimal port 1..65535, digits only. */
std::optional<quint16> parsePortNumber(QStringView text);
