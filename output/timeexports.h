#pragma once
// Exports that carry the reception time, for other tools: a pass list, JSON Lines and InfluxDB line
// protocol. Numbers use "." as decimal point whatever the locale; channel values always show one.
// Channel values are written with seven significant digits, trailing zeros dropped (far more than the
// 12-bit fields they come from carry), which keeps them short and quick to write.
//
// Pass list (";"-separated, CR LF):
//
//   pass;start;end;frames;duplicates
//   1;2026-12-12 10:00:00;2026-12-12 10:09:58;120;3
//
// JSON Lines (one object per record, LF):
//
//   {"received":"2026-12-12T10:00:00.000Z","mission_clock":86400,"sequence":7,"mode":"NOMINAL",
//    "mode_code":9,"path":"KORVX7 -> CQ","station":null,
//    "channels":{"Battery #1 Temp":21.5,...,"Battery_Warning":"LOW","DAS_p3V":true,...}}
//
//   "received" is null for a record without a reception time. "mode" is always a text: the mode's
//   name, or its number written as text where it has none ("200"); "mode_code" is the number. "path"
//   is the two callsigns without the spaces that pad them to six characters. "station" is the
//   receiving station where the source names one (SatNOGS), null otherwise. Analog values that are
//   not finite are null. The units of the channels are those of `korvex7-decode --channels`.
//   With limits, a record also carries "alarms":{"Battery Voltage":"red",...}: the channels whose level
//   (after persistence) is yellow or red at that record.
//
// InfluxDB line protocol (one line per record with a reception time, LF):
//
//   korvex7,path=KORVX7\ ->\ CQ\ \ \ \ ,station=Station_22 sequence=7i,mode=9i,mission_clock=86400i,
//   Battery\ #1\ Temp=21.5,...,Battery_Warning="LOW",DAS_p3V=true,... 1781258400000000000
//
//   Tags: "path", the callsigns as the frame pads them, and "station" where the source names one.
//   Spaces, commas and "=" in tag values and field keys are escaped with "\". A "\" in a tag value is
//   written as U+FF3C FULLWIDTH REVERSE SOLIDUS: InfluxDB 1.x keeps an escaped "\" doubled
//   and cannot parse a tag value that ends in one. Control characters in tag values, which the
//   protocol cannot carry, become "?". "mode" is the mode's number, as JSON Lines' "mode_code".
//
//   The timestamp is in nanoseconds: the reception time plus the record's rank among the earlier
//   records of the export with the same reception time and tags (PointRanks), so that no record
//   replaces another in InfluxDB. Records without a reception time, or with one outside the
//   nanosecond range (years 1677..2262), are skipped and counted, and so is any record beyond the
//   millionth with the same tags in one millisecond. Analog values that are not finite are left out.

#include "core/limits.h"
#include "core/passes.h"
#include "core/recordstore.h"

#include <QString>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class QIODevice;

/** Writes the pass list; false as soon as a write fails. */
bool writePassList(QIODevice &device, const std::vector<Pass> &passes);

/**
 * Writes records 1..recordCount() as JSON Lines; false as soon as a write fails. A record whose
 * estimatedTimes entry (index row - 1) is not 0 has a reception time estimated from the mission clock
 * and says so: "received_estimated": true after its "received".
 */
bool writeJsonLines(QIODevice &device, const RecordStore &store, const AlarmEvaluator *alarms = nullptr,
    std::span<const std::uint8_t> estimatedTimes = {});

/** What writeInfluxLines wrote. */
struct InfluxResult {
    QString error; ///< why the device did not take every line (its own reason where it gives one); empty when it did
    bool ok() const { return error.isEmpty(); }
    int written = 0; ///< lines
    int skipped = 0; ///< records without a usable reception time (see above)
    int outOfRange = 0; ///< of those, records with a time outside the nanosecond range (1677..2262)
};

/**
 * Writes the records that have a reception time as line protocol. givenRanks, when not empty, holds the
 * rank of every record (record n's at n - 1) in place of the ranks counted here: for records that go on
 * from records written before, such as live frames written a batch at a time.
 */
InfluxResult writeInfluxLines(
    QIODevice &device, const RecordStore &store, std::span<const std::uint32_t> givenRanks = {});
