#pragma once
// The forwarder's settings made from what the station asks for (app/forwarding.h), and its state in the
// window's words: for the session and its tests, which link the frame sources.

#include "app/forwarding.h"
#include "sources/forwarder.h"

/**
 * The forwarder's settings for request, its cursors and rejects files in folder (the capture logs'). A destination
 * whose values are missing or wrong is left out and problems says why, by the names given.
 */
struct ForwardingSetup {
    ForwarderSettings settings;
    QStringList problems;
};
ForwardingSetup forwardingSetup(const ForwardingRequest &request, const QString &folder, ForwardingNames names);

/**
 * What the window shows beside the connection state: "Shared n, waiting m" while frames are shared
 * with the SatNOGS DB, "Written n, waiting m" while they only go to InfluxDB; empty when neither.
 */
QString forwardingStateText(const Forwarder &forwarder);

/** The InfluxDB line protocol of frames, as the --influx export writes records. */
InfluxFormatter influxLineFormatter();
