/*
 * Builds one summary per receiving station from the transmissions and the clock fit. Each
 * transmission first gets a time: its fitted time, else its earliest copy's reception time.
 * Sorting by that time splits the transmissions into passes wherever a gap exceeds passGapMs. The
 * transmissions are then walked in time order to count each station's frames, solo frames and
 * passes, track its first and last reception, and gather its residuals. Each station's median
 * residual and scaled median absolute deviation become its offset and spread. Only stations that
 * heard something are returned, station 0 first, then by name.
 */
#include "core/stationsummary.h"

#include "core/receptiontime.h"

#include <algorithm>

namespace {

// Returns the median and reorders values in the process. For an even count it averages the middle
// element with the largest one below it. Example: {4,1,3,2} puts 3 at index 2, the largest of the
// first two is 2, giving 2.5. An empty vector gives ClockSegment::None.
double median(std::vector<double> &values)
{
    if (values.empty())
        return ClockSegment::None;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2 == 1)
        return *middle;
    return (*middle + *std::max_element(values.begin(), middle)) / 2.0;
}

} // namespace

std::vector<StationSummary> summarizeStations(
    const Transmissions &t, const ClockFit &fit, qint64 passGapMs, double toleranceMs)
{
    const std::uint32_t limit = t.stationLimit();
    std::vector<StationSummary> all(limit);
    for (std::uint32_t s = 0; s < limit; ++s) {
        all[s].station = s;
        all[s].name = t.stationName(s);
        all[s].firstMs = NoReceptionTime;
        all[s].lastMs = NoReceptionTime;
    }

    // The time of each transmission, for passes.
    std::vector<std::pair<qint64, int>> byTime;
    byTime.reserve(static_cast<std::size_t>(t.count()));
    for (int k = 0; k < t.count(); ++k) {
        // fittedMs is indexed by transmission. Without a fit, or where the fitted time is missing,
        // the earliest received copy's time is used instead.
        qint64 ms = fit.fittedMs.empty() ? NoReceptionTime : fit.fittedMs[static_cast<std::size_t>(k)];
        if (ms == NoReceptionTime) {
            for (const StationCopy &c : t.copies(k)) {
                if (c.receivedMs != NoReceptionTime && (ms == NoReceptionTime || c.receivedMs < ms))
                    ms = c.receivedMs;
            }
        }
        // A transmission with no time at all stays out of byTime, so it gets no pass.
        if (ms != NoReceptionTime)
            byTime.emplace_back(ms, k);
    }
    // Mostly in order already: transmissions are numbered in the order a file lists them.
    if (!std::is_sorted(byTime.begin(), byTime.end()))
        std::sort(byTime.begin(), byTime.end());
    std::vector<int> passOf(static_cast<std::size_t>(t.count()), -1);
    int pass = -1;
    for (std::size_t i = 0; i < byTime.size(); ++i) {
        // A gap larger than passGapMs opens a new pass, and a negative setting counts as 0.
        // Example: times 0, 1000 and 5000 with a 2000 ms gap give passes 0, 0 and 1.
        if (i == 0 || byTime[i].first - byTime[i - 1].first > std::max<qint64>(passGapMs, 0))
            ++pass;
        passOf[static_cast<std::size_t>(byTime[i].second)] = pass;
    }

    // In order of time, so that a station's passes are counted as they change; those without a time last.
    std::vector<int> order;
    order.reserve(static_cast<std::size_t>(t.count()));
    for (const auto &[ms, k] : byTime)
        order.push_back(k);
    for (int k = 0; k < t.count(); ++k) {
        if (passOf[static_cast<std::size_t>(k)] < 0)
            order.push_back(k);
    }
    SecondSpread spread;
    std::vector<int> lastTransmission(limit, -1);
    std::vector<int> lastPass(limit, -1);
    std::vector<std::vector<double>> residuals(limit);
    for (const int k : order) {
        const std::span<const StationCopy> copies = t.copies(k);
        const std::size_t first = t.firstCopy(k);
        // True when every copy comes from one station, including several copies from that same
        // station.
        const bool alone = std::all_of(
            copies.begin(), copies.end(), [&](const StationCopy &c) { return c.station == copies.front().station; });
        const int p = passOf[static_cast<std::size_t>(k)];
        for (std::size_t i = 0; i < copies.size(); ++i) {
            const StationCopy &c = copies[i];
            StationSummary &s = all[c.station];
            // A station may hold several copies of one transmission. Remembering the last
            // transmission counted keeps it to one frame per transmission.
            if (lastTransmission[c.station] != k) {
                lastTransmission[c.station] = k;
                ++s.frames;
                s.only += alone ? 1 : 0;
            }
            // Because order is sorted by time, a station's pass numbers never go down, so a change
            // of pass is a new pass. Transmissions without a time (p < 0) add to no pass.
            if (p >= 0 && lastPass[c.station] != p) {
                lastPass[c.station] = p;
                ++s.passes;
            }
            if (c.receivedMs != NoReceptionTime) {
                if (s.firstMs == NoReceptionTime || c.receivedMs < s.firstMs)
                    s.firstMs = c.receivedMs;
                if (s.lastMs == NoReceptionTime || c.receivedMs > s.lastMs)
                    s.lastMs = c.receivedMs;
            }
            // Residuals are indexed by the copy's flat position, firstCopy(k) + i. Copies timed
            // only to the second also get spread.next() added.
            if (!fit.residualMs.empty() && !std::isnan(fit.residualMs[first + i]))
                residuals[c.station].push_back(fit.residualMs[first + i] + (c.toTheSecond ? spread.next() : 0.0));
        }
    }
    for (std::uint32_t s = 0; s < limit; ++s) {
        std::vector<double> &r = residuals[s];
        if (r.empty())
            continue;
        const double offset = median(r);
        for (double &value : r)
            value = std::abs(value - offset);
        all[s].offsetMs = offset;
        // 1.4826 times the median absolute deviation estimates a standard deviation for normally
        // distributed residuals. Example: residuals 10, 12 and 30 give offset 12, deviations 2, 0
        // and 18, and spread 1.4826 × 2 ≈ 2.97.
        all[s].spreadMs = 1.4826 * median(r);
        all[s].flagged = std::abs(offset) > toleranceMs;
    }

    std::vector<StationSummary> heard;
    // Stations with no frames are dropped. all is not read again after its summaries are moved
    // out.
    for (StationSummary &s : all) {
        if (s.frames > 0)
            heard.push_back(std::move(s));
    }
    // Copies with no station (station 0) sort first, the rest by case-insensitive name. The stable
    // sort keeps station order for equal names.
    std::stable_sort(heard.begin(), heard.end(), [](const StationSummary &a, const StationSummary &b) {
        if ((a.station == 0) != (b.station == 0))
            return a.station == 0;
        return QString::compare(a.name, b.name, Qt::CaseInsensitive) < 0;
    });
    return heard;
}
