#include "core/passes.h"

#include "core/recordstore.h"

#include <QLocale>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace {

/** Counts the records of rows first..last (those with a time) whose frame equals an earlier one. */
int countDuplicates(const RecordStore &store, int first, int last, int frames, std::vector<int> &table)
{
    if (frames < 2)
        return 0;
    // Open addressing, at most half full: each slot holds a row (0 = empty).
    const std::size_t size = std::bit_ceil(static_cast<std::size_t>(frames) * 2);
    const std::size_t mask = size - 1;
    table.assign(size, 0);
    int duplicates = 0;
    for (int row = first; row <= last; ++row) {
        if (store.receivedMs(row) == NoReceptionTime)
            continue;
        std::size_t i = static_cast<std::size_t>(store.frameHash(row)) & mask;
        for (;; i = (i + 1) & mask) {
            const int other = table[i];
            if (other == 0) {
                table[i] = row;
                break;
            }
            if (store.sameFrame(other, row)) {
                ++duplicates;
                break;
            }
        }
    }
    return duplicates;
}

/** Appends the passes of rows from..recordCount(), numbering them from `number`. */
void scan(std::vector<Pass> &passes, const RecordStore &store, int from, int number, qint64 gapMs)
{
    gapMs = std::max<qint64>(gapMs, 0);
    const int count = store.recordCount();
    const std::size_t firstNew = passes.size();
    Pass pass;
    qint64 previous = NoReceptionTime;
    for (int row = from; row <= count; ++row) {
        const qint64 t = store.receivedMs(row);
        if (t == NoReceptionTime)
            continue;
        // Times are far from the ends of the 64-bit range, so the difference cannot overflow.
        const bool split = previous == NoReceptionTime || t - previous > gapMs || previous - t > gapMs;
        if (split) {
            if (pass.frames > 0)
                passes.push_back(pass);
            pass = Pass {};
            pass.number = number++;
            pass.firstRow = row;
            pass.startMs = t;
            pass.endMs = t;
        }
        pass.lastRow = row;
        pass.startMs = std::min(pass.startMs, t);
        pass.endMs = std::max(pass.endMs, t);
        ++pass.frames;
        previous = t;
    }
    if (pass.frames > 0)
        passes.push_back(pass);

    std::vector<int> table;
    for (std::size_t k = firstNew; k < passes.size(); ++k) {
        Pass &p = passes[k];
        p.duplicates = countDuplicates(store, p.firstRow, p.lastRow, p.frames, table);
    }
}

} // namespace

std::vector<Pass> findPasses(const RecordStore &store, qint64 gapMs)
{
    std::vector<Pass> passes;
    scan(passes, store, 1, 1, gapMs);
    return passes;
}

void updatePasses(std::vector<Pass> &passes, const RecordStore &store, int fromRows, qint64 gapMs)
{
    // Only the last pass can grow: it is counted again together with the new records.
    int from = fromRows + 1;
    int number = 1;
    if (!passes.empty()) {
        from = passes.back().firstRow;
        number = passes.back().number;
        passes.pop_back();
    }
    scan(passes, store, from, number, gapMs);
}

std::optional<qint64> parsePassGapMinutes(QStringView text)
{
    constexpr double MaxMinutes = 366.0 * 24 * 60;
    bool ok = false;
    const double minutes = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !(minutes >= 0) || minutes > MaxMinutes)
        return std::nullopt;
    return static_cast<qint64>(std::llround(minutes * 60'000));
}
