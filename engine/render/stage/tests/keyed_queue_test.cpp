#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/stage/keyed_queue.h"

namespace {

template <class K>
struct QueueItem : TRMediaPlayerKeyedQueueEntry<K> {
    QueueItem() = default;
    explicit QueueItem(K k) : key(k) {}
    K getKey() const override { return key; }
    K key{};
    int payload = 0;
};

// What an out-parameter holds: the entry pointer, or the record copy.
template <class Item, class Held>
Item* itemIn(Held& h) {
    if constexpr (std::is_pointer<Held>::value) return h;
    else return &h;
}

template <class K>
K keyOf(int i) {
    if constexpr (std::is_same<K, std::string>::value) return "key-" + std::to_string(i);
    else return K(1000 - i);  // keys descending while pushes ascend
}

// One scenario over the pointer queue with both key kinds and the value
// queue: the same operations answer the same way.
template <class Q, class Item, class Held, class K>
void runQueueTable() {
    Q queue;
    ASSERT_TRUE(queue.isInitialised());
    std::vector<Item> items;
    for (int i = 0; i < 5; ++i) items.emplace_back(keyOf<K>(i)), items.back().payload = i;
    auto pushItem = [&](Item& item) {
        if constexpr (std::is_pointer<Held>::value) return queue.add(&item);
        else return queue.add(item);
    };
    Held out{};
    const Held empty{};

    EXPECT_EQ(kTREntryMissing, queue.takeFirst(&out)) << "empty";
    EXPECT_EQ(kTRBadArgument, queue.takeFirst(nullptr));
    for (Item& item : items) ASSERT_EQ(kTROk, pushItem(item));
    EXPECT_EQ(5u, queue.nextSequence());

    // A duplicate is refused, uses no sequence number and leaves one entry.
    Item twin(keyOf<K>(2));
    EXPECT_EQ(kTRFailed, pushItem(twin));
    EXPECT_EQ(5u, queue.nextSequence());
    EXPECT_EQ(5u, queue.size());

    // takeByKey of an absent key: 24 and nothing changes; a null out: 2.
    EXPECT_EQ(kTREntryMissing, queue.takeByKey(keyOf<K>(77), &out));
    EXPECT_EQ(kTRBadArgument, queue.takeByKey(keyOf<K>(1), nullptr));
    EXPECT_EQ(5u, queue.size());

    // findByKey without taking leaves it; takeByKey removes it for good.
    ASSERT_EQ(kTROk, queue.findByKey(keyOf<K>(1), &out, false));
    EXPECT_EQ(1, itemIn<Item>(out)->payload);
    EXPECT_EQ(5u, queue.size());
    ASSERT_EQ(kTROk, queue.takeByKey(keyOf<K>(1), &out));
    EXPECT_EQ(1u, itemIn<Item>(out)->getSequence());
    EXPECT_EQ(kTROk, queue.dropByKey(keyOf<K>(3)));
    EXPECT_EQ(kTREntryMissing, queue.dropByKey(keyOf<K>(3)));

    // Arrival order whatever the keys, each with its number.
    out = empty;
    ASSERT_EQ(kTROk, queue.peekFirst(&out));
    EXPECT_EQ(0, itemIn<Item>(out)->payload);
    std::vector<int> order;
    std::vector<uint64_t> sequences;
    while (queue.takeFirst(&out) == kTROk) {
        order.push_back(itemIn<Item>(out)->payload);
        sequences.push_back(itemIn<Item>(out)->getSequence());
    }
    EXPECT_EQ((std::vector<int>{0, 2, 4}), order);
    EXPECT_EQ((std::vector<uint64_t>{0, 2, 4}), sequences);
    EXPECT_EQ(kTREntryMissing, queue.takeFirst(&out));

    // A taken key may come again, with the next number.
    ASSERT_EQ(kTROk, pushItem(items[2]));
    ASSERT_EQ(kTROk, queue.takeFirst(&out));
    EXPECT_EQ(5u, itemIn<Item>(out)->getSequence());
}

TEST(KeyedQueue, PointerQueueWithUnsignedKeys) {
    using Item = QueueItem<unsigned>;
    runQueueTable<TRMediaPlayerKeyedQueue<Item>, Item, Item*, unsigned>();
}

TEST(KeyedQueue, PointerQueueWithTextKeys) {
    using Item = QueueItem<std::string>;
    runQueueTable<TRMediaPlayerKeyedQueue<Item>, Item, Item*, std::string>();
}

TEST(KeyedQueue, ValueQueueWithTextKeys) {
    using Item = QueueItem<std::string>;
    runQueueTable<TRMediaPlayerKeyedValueQueue<Item>, Item, Item, std::string>();
}

TEST(KeyedQueue, EraseByKeyDeletesTheEntryItTakesOut) {
    struct Counted : QueueItem<std::string> {
        Counted(std::string k, int* deaths) : QueueItem(std::move(k)), deleted(deaths) {}
        ~Counted() override { ++*deleted; }
        int* deleted;
    };
    int deleted = 0;
    TRMediaPlayerKeyedQueue<QueueItem<std::string>> queue;
    ASSERT_EQ(kTROk, queue.add(new Counted("a", &deleted)));
    ASSERT_EQ(kTROk, queue.add(new Counted("b", &deleted)));
    EXPECT_EQ(kTREntryMissing, queue.eraseByKey("c"));
    EXPECT_EQ(kTROk, queue.eraseByKey("a"));
    EXPECT_EQ(1, deleted);
    EXPECT_FALSE(queue.contains("a"));
    QueueItem<std::string>* first = nullptr;
    ASSERT_EQ(kTROk, queue.takeFirst(&first));
    EXPECT_EQ("b", first->key);
    delete first;
}

TEST(KeyedQueue, ValueQueueKeepsItsOwnCopies) {
    using Item = QueueItem<std::string>;
    TRMediaPlayerKeyedValueQueue<Item> queue;
    Item record("a");
    record.payload = 1;
    ASSERT_EQ(kTROk, queue.add(record));
    record.payload = 2;
    Item out;
    ASSERT_EQ(kTROk, queue.takeFirst(&out));
    EXPECT_EQ(1, out.payload);
    EXPECT_EQ("a", out.key);
}

}  // namespace
