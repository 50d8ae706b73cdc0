#include "core/clockfit.h"

#include "core/receptiontime.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_multifit.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <numeric>

// The clock is cut into segments by the reception times in order of time; each segment is then fitted
// twice with GSL's robust (bisquare) regression. First one point per transmission, the median of its
// copies' times, so that a station whose clock is off cannot outvote the others where they heard the same
// frame. Then every copy whose residual lies within a few spreads of that line: a station seconds or a day
// off is left out, the copies that agree are all used, and the line is the best fit to them.

namespace {

constexpr int Confirm = 2; // transmissions after a cut that must agree with it
constexpr double MinCutMs = 100.0;
constexpr double CutSpreads = 6.0;
// A segment with more points than about this is fitted on an even sample of its transmissions: with
// thousands of points the line no longer changes, while the robust fit's time grows with every point.
constexpr std::size_t MaxFitPoints = 4000;

/** reception seconds since a reference time = a + b * (clock - reference clock) */
struct Line {
    double a = 0;
    double b = 0;
    double sigma = 0; ///< robust spread of the residuals, in seconds
    bool ok = false;
};

Line robustLine(const std::vector<double> &x, const std::vector<double> &y)
{
    static std::once_flag quiet;
    // GSL's default answer to an error ends the program; here every failure is a result.
    std::call_once(quiet, [] { gsl_set_error_handler_off(); });
    const std::size_t n = x.size();
    Line line;
    if (n < static_cast<std::size_t>(MinFitRecords))
        return line;
    const auto [low, high] = std::minmax_element(x.begin(), x.end());
    if (*low == *high)
        return line;
    const auto freeMatrix = [](gsl_matrix *m) { gsl_matrix_free(m); };
    const auto freeVector = [](gsl_vector *v) { gsl_vector_free(v); };
    const auto freeWork = [](gsl_multifit_robust_workspace *w) { gsl_multifit_robust_free(w); };
    const std::unique_ptr<gsl_matrix, decltype(freeMatrix)> design(gsl_matrix_alloc(n, 2), freeMatrix);
    const std::unique_ptr<gsl_vector, decltype(freeVector)> observed(gsl_vector_alloc(n), freeVector);
    const std::unique_ptr<gsl_vector, decltype(freeVector)> coefficients(gsl_vector_alloc(2), freeVector);
    const std::unique_ptr<gsl_matrix, decltype(freeMatrix)> covariance(gsl_matrix_alloc(2, 2), freeMatrix);
    const std::unique_ptr<gsl_multifit_robust_workspace, decltype(freeWork)> work(
        gsl_multifit_robust_alloc(gsl_multifit_robust_bisquare, n, 2), freeWork);
    if (!design || !observed || !coefficients || !covariance || !work)
        return line;
    for (std::size_t i = 0; i < n; ++i) {
        gsl_matrix_set(design.get(), i, 0, 1.0);
        gsl_matrix_set(design.get(), i, 1, x[i]);
        gsl_vector_set(observed.get(), i, y[i]);
    }
    const int status
        = gsl_multifit_robust(design.get(), observed.get(), coefficients.get(), covariance.get(), work.get());
    // Not converging within GSL's iterations still leaves the best line found.
    if (status != GSL_SUCCESS && status != GSL_EMAXITER)
        return line;
    line.a = gsl_vector_get(coefficients.get(), 0);
    line.b = gsl_vector_get(coefficients.get(), 1);
    line.sigma = gsl_multifit_robust_statistics(work.get()).sigma;
    line.ok = std::isfinite(line.a) && std::isfinite(line.b) && line.b > 0 && std::isfinite(line.sigma);
    return line;
}

/** A copy's time as a moment: a time written to the second only is taken at the middle of its second. */
double momentMs(const StationCopy &c)
{
    return static_cast<double>(c.receivedMs) + (c.toTheSecond ? 500.0 : 0.0);
}

/** The copy a transmission is placed by: the (lower) median of its copies by time; nullptr without one. */
const StationCopy *medianCopy(std::span<const StationCopy> copies, std::vector<const StationCopy *> &scratch)
{
    scratch.clear();
    for (const StationCopy &c : copies) {
        if (c.receivedMs != NoReceptionTime)
            scratch.push_back(&c);
    }
    if (scratch.empty())
        return nullptr;
    const auto middle = scratch.begin() + static_cast<std::ptrdiff_t>((scratch.size() - 1) / 2);
    std::nth_element(scratch.begin(), middle, scratch.end(),
        [](const StationCopy *a, const StationCopy *b) { return a->receivedMs < b->receivedMs; });
    return *middle;
}

/** Cuts the timed transmissions, in order of time, into segments; returns each one's segment. */
std::vector<int> cutSegments(const std::vector<int> &order, const std::vector<double> &offset)
{
    std::vector<int> segment(order.size(), 0);
    if (order.empty())
        return segment;
    int current = 0;
    double reference = offset[static_cast<std::size_t>(order[0])];
    for (std::size_t i = 1; i < order.size(); ++i) {
        const double o = offset[static_cast<std::size_t>(order[i])];
        if (std::abs(o - reference) <= ResetToleranceSeconds) {
            reference = o; // follows the clock's drift
            segment[i] = current;
            continue;
        }
        // A reset when the next transmissions agree with this one; otherwise one copy off.
        std::size_t agreeing = 0;
        std::size_t j = i + 1;
        for (; j < order.size() && j <= i + Confirm; ++j) {
            if (std::abs(offset[static_cast<std::size_t>(order[j])] - o) > ResetToleranceSeconds)
                break;
            ++agreeing;
        }
        const bool reset = agreeing == Confirm || (agreeing > 0 && j == order.size());
        if (reset) {
            ++current;
            reference = o;
        }
        segment[i] = current;
    }
    return segment;
}

} // namespace

QString ClockFit::why() const
{
    if (segments.empty())
        return QStringLiteral("no record has a reception time");
    for (const ClockSegment &s : segments) {
        if (s.fitted())
            return {};
    }
    return segments.size() == 1
        ? segments.front().why
        : QStringLiteral("no clock segment has %1 records with a reception time").arg(MinFitRecords);
}

ClockFit fitMissionClock(const Transmissions &t)
{
    ClockFit fit;
    const int count = t.count();
    fit.segmentOf.assign(static_cast<std::size_t>(count), -1);
    fit.fittedMs.assign(static_cast<std::size_t>(count), NoReceptionTime);
    fit.residualMs.assign(static_cast<std::size_t>(t.copyCount()), ClockSegment::None);

    // Each timed transmission's time, and its offset (seconds) between reception and clock.
    std::vector<double> timeMs(static_cast<std::size_t>(count), ClockSegment::None);
    std::vector<double> offset(static_cast<std::size_t>(count), 0);
    std::vector<int> order;
    std::vector<const StationCopy *> scratch;
    std::vector<std::uint8_t> medianToTheSecond(static_cast<std::size_t>(count), 0);
    for (int k = 0; k < count; ++k) {
        const StationCopy *median = medianCopy(t.copies(k), scratch);
        if (median == nullptr)
            continue;
        const double ms = momentMs(*median);
        timeMs[static_cast<std::size_t>(k)] = ms;
        medianToTheSecond[static_cast<std::size_t>(k)] = median->toTheSecond ? 1 : 0;
        offset[static_cast<std::size_t>(k)] = ms / 1000.0 - t.clock(k);
        order.push_back(k);
    }
    const auto earlier = [&](int a, int b) {
        const double ta = timeMs[static_cast<std::size_t>(a)];
        const double tb = timeMs[static_cast<std::size_t>(b)];
        return ta != tb ? ta < tb : t.clock(a) < t.clock(b);
    };
    // Mostly in order already: the store holds a file's lines in order of time.
    if (!std::is_sorted(order.begin(), order.end(), earlier))
        std::sort(order.begin(), order.end(), earlier);
    const std::vector<int> cut = cutSegments(order, offset);
    for (std::size_t i = 0; i < order.size(); ++i)
        fit.segmentOf[static_cast<std::size_t>(order[i])] = cut[i];
    const int segments = order.empty() ? 0 : cut.back() + 1;
    fit.segments.resize(static_cast<std::size_t>(segments));

    // A transmission without a time lies where the store has it: in the segment of the timed transmission
    // before or after it whose clock leaves room for its own.
    std::vector<int> nextTimed(static_cast<std::size_t>(count) + 1, -1);
    for (int k = count - 1; k >= 0; --k)
        nextTimed[static_cast<std::size_t>(k)]
            = std::isnan(timeMs[static_cast<std::size_t>(k)]) ? nextTimed[static_cast<std::size_t>(k) + 1] : k;
    int previous = -1;
    for (int k = 0; k < count; ++k) {
        if (!std::isnan(timeMs[static_cast<std::size_t>(k)])) {
            previous = k;
            continue;
        }
        const int next = nextTimed[static_cast<std::size_t>(k)];
        const std::uint32_t clock = t.clock(k);
        const bool afterPrevious = previous >= 0 && clock >= t.clock(previous);
        const bool beforeNext = next >= 0 && clock <= t.clock(next);
        int chosen = -1;
        if (afterPrevious && beforeNext)
            chosen = clock - t.clock(previous) <= t.clock(next) - clock ? previous : next;
        else if (afterPrevious)
            chosen = previous;
        else if (beforeNext)
            chosen = next;
        if (chosen >= 0)
            fit.segmentOf[static_cast<std::size_t>(k)] = fit.segmentOf[static_cast<std::size_t>(chosen)];
    }

    // The members of each segment, timed ones in order of time.
    std::vector<std::vector<int>> timedOf(static_cast<std::size_t>(segments));
    for (std::size_t i = 0; i < order.size(); ++i)
        timedOf[static_cast<std::size_t>(cut[i])].push_back(order[i]);
    std::vector<std::vector<int>> untimedOf(static_cast<std::size_t>(segments));
    for (int k = 0; k < count; ++k) {
        const int s = fit.segmentOf[static_cast<std::size_t>(k)];
        if (s >= 0 && std::isnan(timeMs[static_cast<std::size_t>(k)]))
            untimedOf[static_cast<std::size_t>(s)].push_back(k);
    }

    std::vector<double> x;
    std::vector<double> y;
    std::vector<std::uint8_t> seen(t.stationLimit(), 0);
    for (int s = 0; s < segments; ++s) {
        ClockSegment &segment = fit.segments[static_cast<std::size_t>(s)];
        const std::vector<int> &timed = timedOf[static_cast<std::size_t>(s)];
        const std::vector<int> &untimed = untimedOf[static_cast<std::size_t>(s)];
        segment.timedRecords = static_cast<int>(timed.size());
        segment.records = segment.timedRecords + static_cast<int>(untimed.size());
        std::fill(seen.begin(), seen.end(), 0);
        for (const auto *members : { &timed, &untimed }) {
            for (const int k : *members) {
                for (const StationCopy &c : t.copies(k)) {
                    segment.stations += seen[c.station] == 0 ? 1 : 0;
                    seen[c.station] = 1;
                }
            }
        }
        const qint64 t0 = static_cast<qint64>(timeMs[static_cast<std::size_t>(timed.front())]);
        const double c0 = t.clock(timed.front());
        SecondSpread spread;
        Line line;
        if (segment.timedRecords < MinFitRecords) {
            segment.why = QStringLiteral("fewer than %1 records with a reception time").arg(MinFitRecords);
        } else {
            x.clear();
            y.clear();
            const std::size_t step = std::max<std::size_t>(1, timed.size() / MaxFitPoints);
            for (std::size_t i = 0; i < timed.size(); i += step) {
                const int k = timed[i];
                x.push_back(t.clock(k) - c0);
                const double moment = timeMs[static_cast<std::size_t>(k)]
                    + (medianToTheSecond[static_cast<std::size_t>(k)] != 0 ? spread.next() : 0.0);
                y.push_back((moment - static_cast<double>(t0)) / 1000.0);
            }
            line = robustLine(x, y);
            if (!line.ok)
                segment.why = QStringLiteral("the mission clock does not advance with the reception times");
        }
        if (line.ok) {
            // Every copy that agrees with the line of the transmissions' medians.
            const double cut = std::max(MinCutMs, CutSpreads * line.sigma * 1000.0) / 1000.0;
            x.clear();
            y.clear();
            // Of a long segment, every copy of an even sample of its transmissions.
            std::size_t copies = 0;
            for (const int k : timed)
                copies += t.copies(k).size();
            const std::size_t step = std::max<std::size_t>(1, copies / MaxFitPoints);
            for (std::size_t i = 0; i < timed.size(); i += step) {
                const int k = timed[i];
                const double dx = t.clock(k) - c0;
                for (const StationCopy &c : t.copies(k)) {
                    if (c.receivedMs == NoReceptionTime)
                        continue;
                    const double dy = (momentMs(c) - static_cast<double>(t0)) / 1000.0;
                    if (std::abs(dy - (line.a + line.b * dx)) <= cut) {
                        x.push_back(dx);
                        y.push_back(dy + (c.toTheSecond ? spread.next() / 1000.0 : 0.0));
                    }
                }
            }
            const Line all = robustLine(x, y);
            if (all.ok)
                line = all;
            segment.epochMs = static_cast<double>(t0) + (line.a - line.b * c0) * 1000.0;
            segment.ticksPerSecond = 1.0 / line.b;
            segment.residualMs = line.sigma * 1000.0;
        }

        // First and last by time, fitted where there is a fit.
        const auto timeOf = [&](int k) {
            return segment.fitted() ? std::llround(segment.timeOfClock(t.clock(k)))
                                    : static_cast<qint64>(timeMs[static_cast<std::size_t>(k)]);
        };
        bool any = false;
        for (const auto *members : { &timed, &untimed }) {
            for (const int k : *members) {
                if (!segment.fitted() && std::isnan(timeMs[static_cast<std::size_t>(k)]))
                    continue;
                const qint64 ms = timeOf(k);
                if (!any || ms < segment.firstMs) {
                    segment.firstMs = ms;
                    segment.firstClock = t.clock(k);
                }
                if (!any || ms > segment.lastMs) {
                    segment.lastMs = ms;
                    segment.lastClock = t.clock(k);
                }
                any = true;
            }
        }
        if (!segment.fitted())
            continue;
        for (const auto *members : { &timed, &untimed }) {
            for (const int k : *members) {
                const qint64 fitted = timeOf(k);
                fit.fittedMs[static_cast<std::size_t>(k)] = fitted;
                if (members == &untimed)
                    ++fit.estimated;
                const std::size_t first = t.firstCopy(k);
                const std::span<const StationCopy> copies = t.copies(k);
                for (std::size_t c = 0; c < copies.size(); ++c) {
                    if (copies[c].receivedMs != NoReceptionTime)
                        fit.residualMs[first + c] = momentMs(copies[c]) - segment.timeOfClock(t.clock(k));
                }
            }
        }
    }
    return fit;
}
