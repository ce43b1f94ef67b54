#pragma once
// The value and statistics operations of the converters (the five unit
// converters, the pulse-rate converter and the projection), which keep no
// results: output k reads input k (the last input for higher outputs), its
// value or the holder's statistic of that input column converted by the
// class's Convert, and the rows of the extremes unchanged. Each class declares
// the six as its own overrides; this macro defines them, so that one body
// serves the seven classes.
#include <cstddef>
#include <vector>

#include "telemetry/data/data_column_holder.h"

namespace Kinetrax {
namespace detail {

// The input that feeds an output.
inline int FeedingInput(const std::vector<int>& inputColumnIndices, int outputIndex) {
    const int inputs = int(inputColumnIndices.size());
    return outputIndex < 0 ? 0 : outputIndex < inputs ? outputIndex : inputs - 1;
}

// The holder's column of that input.
inline int FeedingColumn(const std::vector<int>& inputColumnIndices, int outputIndex) {
    return inputColumnIndices[std::size_t(FeedingInput(inputColumnIndices, outputIndex))];
}

}  // namespace detail
}  // namespace Kinetrax

#define KZ_CONVERTED_COLUMN_OPERATIONS(Class)                                                                  \
    double Class::GetValue(DataColumnHolder& holder, int row, int outputIndex) {                               \
        return Convert(detail::FeedingInput(inputColumnIndices, outputIndex),                                  \
                       holder.GetValue(row, detail::FeedingColumn(inputColumnIndices, outputIndex)));          \
    }                                                                                                          \
    double Class::GetMinimum(DataColumnHolder& holder, int outputIndex) {                                      \
        return Convert(detail::FeedingInput(inputColumnIndices, outputIndex),                                  \
                       holder.GetMinimum(detail::FeedingColumn(inputColumnIndices, outputIndex)));             \
    }                                                                                                          \
    double Class::GetMaximum(DataColumnHolder& holder, int outputIndex) {                                      \
        return Convert(detail::FeedingInput(inputColumnIndices, outputIndex),                                  \
                       holder.GetMaximum(detail::FeedingColumn(inputColumnIndices, outputIndex)));             \
    }                                                                                                          \
    int Class::GetMinimumRow(DataColumnHolder& holder, int outputIndex) {                                      \
        return holder.GetMinimumRow(detail::FeedingColumn(inputColumnIndices, outputIndex));                   \
    }                                                                                                          \
    int Class::GetMaximumRow(DataColumnHolder& holder, int outputIndex) {                                      \
        return holder.GetMaximumRow(detail::FeedingColumn(inputColumnIndices, outputIndex));                   \
    }                                                                                                          \
    double Class::GetAverage(DataColumnHolder& holder, int outputIndex) {                                      \
        return Convert(detail::FeedingInput(inputColumnIndices, outputIndex),                                  \
                       holder.GetAverage(detail::FeedingColumn(inputColumnIndices, outputIndex)));             \
    }
