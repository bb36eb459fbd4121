/*
 * Tests BufView, a bounded view made by over(pointer, block length, view length), which checks
 * every index on reads and writes and throws out_of_range before touching any cell. It refuses
 * misaligned pointers and view lengths outside the block, and treats a default-made null view
 * differently from an empty one. Its noticing form calls a WriteNotice after each write that
 * changed cells, and copies of that view keep the notice.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "native/buf_view.h"

using lv::BufView;

TEST(BufView, ChecksEveryIndexAndWritesNothingOutOfRange) {
    std::vector<double> block(8, 1.0);
    // The view covers 5 of the 8 doubles, so 4 is its last index and 5 is refused even though the
    // block has room there.
    const auto view = BufView<double>::over(block.data(), 8, 5);
    view.set(4, 9.0);
    EXPECT_EQ(block[4], 9.0);
    EXPECT_EQ(view[4], 9.0);

    struct Case {
        const char* name;
        std::function<void()> write;
    };
    // fillRange's end is exclusive (see the fill of 2 to 5 below), so fillRange(0, 6) reaches one
    // past a view of 5 and must fail whole, not write cells 0 to 4 first.
    const Case cases[] = {
        {"index past the view", [&] { view.set(5, 7.0); }},
        {"negative index", [&] { view.set(-1, 7.0); }},
        {"fill past the view", [&] { view.fillRange(0, 6, 7.0); }},
        {"reversed range", [&] { view.fillRange(3, 2, 7.0); }},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(c.write(), std::out_of_range) << c.name;
        // The whole block is compared after each refused write, so even a partly landed fill would
        // show; only cell 4 holds the 9 set above.
        EXPECT_EQ(block, (std::vector<double>{1, 1, 1, 1, 9, 1, 1, 1})) << c.name << " wrote something";
    }
    EXPECT_THROW(view.get(5), std::out_of_range);
}

TEST(BufView, RefusesMisalignedPointersAndLengthsBeyondTheBlock) {
    // raw is 8-aligned, so raw + 4 is misaligned for double (size 8) and raw + 1 for int16 (size
    // 2); each message names the element size.
    alignas(8) unsigned char raw[64] = {};
    try {
        BufView<double>::over(reinterpret_cast<double*>(raw + 4), 4, 4);
        ADD_FAILURE() << "misaligned view made";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Pointer address must be aligned to a multiple of the element size (8).");
    }
    try {
        BufView<std::int16_t>::over(reinterpret_cast<std::int16_t*>(raw + 1), 4, 4);
        ADD_FAILURE() << "misaligned view made";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Pointer address must be aligned to a multiple of the element size (2).");
    }
    auto* block = reinterpret_cast<double*>(raw);
    // A block of 8 allows view lengths 0 to 8; 9 and -1 fall outside, while 0 makes a valid empty
    // view.
    EXPECT_THROW(BufView<double>::over(block, 8, 9), std::out_of_range);
    EXPECT_THROW(BufView<double>::over(block, 8, -1), std::out_of_range);
    EXPECT_EQ(BufView<double>::over(block, 8, 0).length(), 0);
}

TEST(BufView, AViewWithoutAValueRefusesEveryUseWhileAnEmptyOneIsJustEmpty) {
    // A null view refuses even length(), whereas empty() has length 0 and only refuses indexes;
    // filling zero cells writes nothing, so it does not throw.
    BufView<double> none;
    EXPECT_TRUE(none.isNull());
    EXPECT_THROW(none.length(), lv::NullViewError);
    EXPECT_THROW(none.set(0, 1.0), lv::NullViewError);
    EXPECT_THROW(none.fill(0.0), lv::NullViewError);

    const auto empty = BufView<double>::empty();
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_NO_THROW(empty.fill(0.0));
    EXPECT_THROW(empty.set(0, 1.0), std::out_of_range);
}

TEST(BufView, ANoticingViewAndItsCopiesTellAfterEveryWriteThatLanded) {
    std::vector<double> block(8, 0.0);
    // Records what the block held each time it was told.
    struct Recorder final : lv::WriteNotice {
        explicit Recorder(const std::vector<double>& block) : block(block) {}
        void written() const override { seen.push_back(block); }
        const std::vector<double>& block;
        mutable std::vector<std::vector<double>> seen;
    } recorder(block);
    const auto plain = BufView<double>::over(block.data(), 8, 8);
    // noticing() returns a view over the same block that carries the recorder; the plain view
    // stays silent, and the copy keeps the recorder.
    const auto noticing = plain.noticing(&recorder);
    const auto copy = noticing;

    plain.set(0, 1.0);
    EXPECT_TRUE(recorder.seen.empty()) << "a plain view tells nobody";
    noticing.set(1, 2.0);
    copy.fillRange(2, 5, 3.0);
    // An empty range and the two refused writes below land nothing, so only the set of cell 1 and
    // the fill of cells 2 to 4 are recorded.
    copy.fillRange(6, 6, 4.0);  // nothing written
    EXPECT_THROW(noticing.set(8, 5.0), std::out_of_range);
    EXPECT_THROW(copy.fillRange(0, 9, 5.0), std::out_of_range);
    const std::vector<std::vector<double>> expected = {{1, 2, 0, 0, 0, 0, 0, 0}, {1, 2, 3, 3, 3, 0, 0, 0}};
    EXPECT_EQ(recorder.seen, expected) << "once per write, after its cells, none for what wrote nothing";
}
