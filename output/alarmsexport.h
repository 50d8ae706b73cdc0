#pragma once
// The alarm events as CSV, for other tools: one line per change of a channel's level.
//
//   record;received;channel;value;level
//   1;2026-12-12 10:20:04.250;Battery Voltage;20.48466;red
//   2;;Battery Voltage;22.86634;ok
//   2;;Battery_Warning;2;red
//   3;2026-12-12 10:21:55.000;Battery Voltage;28.54601;yellow
//
// Lines in the order of the events (record order, channels in catalogue order within a record),
// ";"-separated, CR LF. The record is its 1-based number in the load; the reception time is written
// "yyyy-MM-dd HH:mm:ss.zzz" (UTC), empty for a record without one; the channel is its caption as the
// CSV header writes it. An analog value is written with "." and up to seven significant digits,
// always with a decimal point ("24.0"; see appendDecimal), empty where it is not a finite number; the
// warning level and the flags are written as the whole numbers the limits file lists (0..3, 0 or 1),
// not as NONE/LOW/CRIT/HIGH or True/False. The level is ok, yellow or red.

#include "core/limits.h"
#include "core/recordstore.h"

#include <span>

class QIODevice;

/**
 * Writes the header and a line for each event; reception times are those of the events' records in
 * store. Returns false as soon as a write fails.
 */
bool writeAlarmEvents(QIODevice &device, const RecordStore &store, std::span<const AlarmEvent> events);
