#pragma once
// The mix-in of everything that travels in a keyed queue between render
// stages: the queue numbers each entry as it enters and orders by it.
// Instances for text keys (images, render properties) and unsigned keys
// (image sets, render infos by frame number).
#include <cstdint>

template <class K>
class TRMediaPlayerKeyedQueueEntry {
public:
    using KeyType = K;
    virtual ~TRMediaPlayerKeyedQueueEntry() = default;
    virtual K getKey() const = 0;
    virtual void setSequence(uint64_t sequence) { m_sequence = sequence; }
    virtual uint64_t getSequence() const { return m_sequence; }

private:
    uint64_t m_sequence = 0;
};
