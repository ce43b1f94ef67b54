/*
 * Fills leading gaps in a value list and finds, for each row, the nearest row more than a given
 * time away. Both searches first test whether the times ever fall, and choose between a single
 * moving pointer and a nested search.
 */
#include "calculator_detail.h"

namespace Kinetrax {
namespace detail {

namespace {
// Equal neighbouring times pass, and so do lists with fewer than two entries.
bool neverFalls(const std::vector<double>& times) {
    for (std::size_t i = 1; i < times.size(); ++i)
        if (times[i] < times[i - 1])
            return false;
    return true;
}
}  // namespace

void FillLeadingRows(std::vector<double>& values) {
    std::size_t first = 0;
    while (first < values.size() && !IsUsableValue(values[first]))
        ++first;
    // For example NaN, NaN, 5, NaN becomes 5, 5, 5, NaN.
    const double fill = first < values.size() ? values[first] : 0;
    const std::size_t end = first < values.size() ? first : values.size();
    for (std::size_t i = 0; i < end; ++i)
        values[i] = fill;
}

// Times that never fall make the qualifying rows a prefix (earlier) or a
// suffix (later) whose edge only moves forward, so one pointer walks each.
std::vector<int> EarlierRows(const std::vector<double>& times, double gap) {
    const int n = int(times.size());
    std::vector<int> rows(times.size(), -1);
    if (neverFalls(times)) {
        int j = -1;
        for (int c = 1; c < n; ++c) {
            // Times 0, 1, 2, 3 with gap 1.5 give -1, -1, 0, 1: at row 2 the pointer moves to row
            // 0, at row 3 to row 1.
            while (j + 1 < c && times[size_t(c)] - times[size_t(j) + 1] > gap)
                ++j;
            if (j >= 0 && times[size_t(c)] - times[size_t(j)] > gap)
                rows[size_t(c)] = j;
        }
        return rows;
    }
    // Times that fall break the prefix rule, so each row searches backwards and stops at its
    // first, nearest match.
    for (int c = 1; c < n; ++c)
        for (int j = c - 1; j >= 0; --j)
            if (times[size_t(c)] - times[size_t(j)] > gap) {
                rows[size_t(c)] = j;
                break;
            }
    return rows;
}

std::vector<int> LaterRows(const std::vector<double>& times, double gap) {
    const int n = int(times.size());
    std::vector<int> rows(times.size(), -1);
    if (neverFalls(times)) {
        int q = 0;
        for (int c = 0; c < n; ++c) {
            // Keeps the candidate behind row c, so that no row is given itself. Times 0, 1, 2, 3
            // with gap 1.5 yield 2, 3, -1, -1.
            if (q < c + 1)
                q = c + 1;
            while (q < n && !(times[size_t(q)] - times[size_t(c)] > gap))
                ++q;
            if (q < n)
                rows[size_t(c)] = q;
        }
        return rows;
    }
    for (int c = 0; c < n; ++c)
        for (int j = c + 1; j < n; ++j)
            if (times[size_t(j)] - times[size_t(c)] > gap) {
                rows[size_t(c)] = j;
                break;
            }
    return rows;
}

}  // namespace detail
}  // namespace Kinetrax
