#pragma once
// The program-wide telemetry state: the record store, the dump text, and the reception time the last
// source left.

#include "core/dumptext.h"
#include "core/recordstore.h"

/** Owned once by the application (or by each test) and passed by reference to sources and outputs. */
struct Telemetry {
    RecordStore store;
    DumpText dump { store }; // shows the frames the store keeps
    /**
     * The reception time the last frame source left: the data frames at the start of a recording,
     * before any timestamp frame, take it. A reader takes it when its load starts and leaves its own
     * when it ends; the live client leaves each frame's. No source reads it while another runs.
     */
    FrameTime timeLeft;
};
