#pragma once
// The channel catalogue as JSON, for users of the exports: which channel has which unit.
//
//   [
//   {"index":0,"caption":"Battery #1 Temp","unit":"C","kind":"analog","group":1},
//   ...
//   {"index":77,"caption":"MTS_VBUS","unit":"","kind":"flag","group":0}
//   ]
//
// One object per channel in index order, one to a line. "unit" is "" for a channel without one,
// "kind" is "analog", "warning" or "flag", "group" the chart group 1..8, 0 for none. The captions
// are the channel names of the CSV header, JSON Lines and line protocol.

#include <QByteArray>

/** The catalogue as a JSON array of 78 objects, ending in a line end. */
QByteArray channelListJson();
