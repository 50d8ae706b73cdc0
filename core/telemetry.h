#pragma once
// The program-wide telemetry state: the record store (with currentTimestamp) and the dump text.

#include "core/dumptext.h"
#include "core/recordstore.h"

/** Owned once by the application (or by each test) and passed by reference to sources and outputs. */
struct Telemetry {
    RecordStore store;
    DumpText dump { store }; // shows the frames the store keeps
};
