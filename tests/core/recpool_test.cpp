// Blocks made in bulk: zero-filled, apart, each freed alone in any order
// and on any thread, and every slab given back once its last block goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "core/entity.h"
#include "core/recpool.h"

namespace {

struct Block {
    unsigned char* p;
    size_t n;
    unsigned char fill;
};

// Whole blocks compared at once (a test of this many bytes byte by byte
// is slow under the sanitizers).
bool all_zero(const unsigned char* p, size_t n) {
    static const unsigned char zeros[4096] = {};
    return n <= sizeof zeros && std::memcmp(p, zeros, n) == 0;
}

bool filled(const Block& b) {
    unsigned char want[4096];
    if (b.n > sizeof want) return false;
    std::memset(want, b.fill, b.n);
    return std::memcmp(b.p, want, b.n) == 0;
}

Block make_block(size_t n, unsigned char fill) {
    Block b{static_cast<unsigned char*>(zalloc(static_cast<long>(n))), n, fill};
    return b;
}

}  // namespace

TEST(RecordPool, BlocksOfARunAreFreshApartAndFreedAloneInAnyOrder) {
    // Sizes up to past the pooled limit; orders of freeing.
    const size_t sizes[] = {1, 15, 16, 17, 40, 104, 112, 120, 511, 512, 513, 4000};
    enum Order { kForward, kBackward, kOddsThenEvens, kOtherThread, kAfterRunEnds };
    for (Order order : {kForward, kBackward, kOddsThenEvens, kOtherThread, kAfterRunEnds}) {
        SCOPED_TRACE(order);
        const size_t slabs_before = record_pool_slab_count();
        std::vector<Block> blocks;
        {
            RecordBulkScope run;
            // Enough to fill a few slabs; every third a block for a copy,
            // its bytes left as they are.
            for (int k = 0; k < 3000; ++k) {
                const size_t n = sizes[static_cast<size_t>(k) % std::size(sizes)];
                const bool for_copy = k % 3 == 2;
                Block b = for_copy ? Block{static_cast<unsigned char*>(alloc_unfilled(static_cast<long>(n))), n,
                                           static_cast<unsigned char>(1 + k % 250)}
                                   : make_block(n, static_cast<unsigned char>(1 + k % 250));
                ASSERT_NE(b.p, nullptr);
                if (!for_copy) {
                    ASSERT_TRUE(all_zero(b.p, n)) << "block " << k << " of " << n << " bytes";
                }
                EXPECT_EQ(reinterpret_cast<uintptr_t>(b.p) % alignof(std::max_align_t), 0u);
                std::memset(b.p, b.fill, n);
                blocks.push_back(b);
            }
            EXPECT_GT(record_pool_slab_count(), slabs_before);
            for (const Block& b : blocks) ASSERT_TRUE(filled(b)) << "blocks overlap";
            if (order != kAfterRunEnds) {
                std::vector<size_t> idx(blocks.size());
                for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
                if (order == kBackward) std::reverse(idx.begin(), idx.end());
                if (order == kOddsThenEvens)
                    std::stable_partition(idx.begin(), idx.end(), [](size_t i) { return i % 2 == 1; });
                auto free_all = [&] {
                    for (size_t i : idx) {
                        ASSERT_TRUE(filled(blocks[i])) << "block " << i << " changed before its free";
                        zfree(blocks[i].p);
                    }
                };
                if (order == kOtherThread)
                    std::thread(free_all).join();
                else
                    free_all();
                blocks.clear();
                // The slab still being filled stays until the run ends.
                EXPECT_LE(record_pool_slab_count(), slabs_before + 1);
            }
        }
        for (const Block& b : blocks) {
            ASSERT_TRUE(filled(b));
            zfree(b.p);
        }
        EXPECT_EQ(record_pool_slab_count(), slabs_before) << "every slab goes back with its last block";
    }
}

// A filler's blocks, zero-filled or left for a copy, lie apart and are
// freed alone; its slabs go back once it ends and its last block goes.
TEST(RecordPool, AFillersBlocksForCopiesAndZeroFilledLieApart) {
    const size_t before = record_pool_slab_count();
    std::vector<Block> blocks;
    {
        RecordSlabFiller filler;
        for (int k = 0; k < 6000; ++k) {
            const size_t n = 16 + 8 * static_cast<size_t>(k % 40);
            const bool for_copy = k % 2 == 1;
            void* p = for_copy ? filler.take_unfilled(n) : filler.take(n);
            ASSERT_NE(p, nullptr);
            Block b{static_cast<unsigned char*>(p), n, static_cast<unsigned char>(1 + k % 250)};
            if (!for_copy) {
                ASSERT_TRUE(all_zero(b.p, n)) << "block " << k;
            }
            std::memset(b.p, b.fill, n);
            blocks.push_back(b);
        }
        EXPECT_GT(record_pool_slab_count(), before + 1);
        EXPECT_EQ(filler.take_unfilled(kRecordPoolMaxBytes + 1), nullptr) << "too large: the heap's";
    }
    for (const Block& b : blocks) {
        ASSERT_TRUE(filled(b)) << "blocks overlap";
        zfree(b.p);
    }
    EXPECT_EQ(record_pool_slab_count(), before);
}

// A run that reuses freed blocks makes records of a size freed before in
// the blocks given back, zero-filled again (or left for a copy), so that
// rounds of making and freeing need no more slabs than the first; blocks
// freed on another thread, in a pause or in an inner run are freed as
// always, and when the run ends every block it kept is freed with its slab.
TEST(RecordPool, ARunReusingFreedBlocksMakesLaterRecordsInThem) {
    const size_t sizes[] = {1, 16, 17, 40, 104, 120, 512};
    const size_t before = record_pool_slab_count();
    std::vector<Block> survivors;
    {
        RecordBulkScope run(RecordBulkScope::kReuseFreed);
        size_t after_first = 0;
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(round);
            std::vector<Block> blocks;
            for (int k = 0; k < 4000; ++k) {
                const size_t n = sizes[static_cast<size_t>(k + round) % std::size(sizes)];
                const bool for_copy = k % 5 == 4;
                Block b{static_cast<unsigned char*>(for_copy ? alloc_unfilled(static_cast<long>(n))
                                                             : zalloc(static_cast<long>(n))),
                        n, static_cast<unsigned char>(1 + (k + round) % 250)};
                ASSERT_NE(b.p, nullptr);
                if (!for_copy) {
                    ASSERT_TRUE(all_zero(b.p, n)) << "block " << k << " of " << n << " bytes";
                }
                std::memset(b.p, b.fill, n);
                blocks.push_back(b);
            }
            for (const Block& b : blocks) ASSERT_TRUE(filled(b)) << "blocks overlap";
            // Made in the freed blocks but for the survivors and the sizes
            // freed fewer times than made.
            if (round == 0) after_first = record_pool_slab_count();
            EXPECT_LE(record_pool_slab_count(), after_first + 1) << "later rounds fill the freed blocks";
            const size_t made = record_pool_slab_count();
            // One in a hundred outlives the run; the others freed from the
            // back, so that the next round meets them in another order.
            for (size_t i = blocks.size(); i-- > 0;) {
                if (i % 100 == 7)
                    survivors.push_back(blocks[i]);
                else
                    zfree(blocks[i].p);
            }
            EXPECT_EQ(record_pool_slab_count(), made) << "kept blocks hold their slabs";
        }
        const size_t kept = record_pool_slab_count();
        // Freed on another thread, in a pause and in an inner run: not
        // kept, so their slabs go back.
        auto make_many = [&](std::vector<void*>* out) {
            for (int k = 0; k < 3000; ++k) out->push_back(zalloc(200));
        };
        for (int where = 0; where < 3; ++where) {
            SCOPED_TRACE(where);
            std::vector<void*> blocks;
            {
                RecordBulkScope inner;
                make_many(&blocks);  // more than a slab, apart from the run's
            }
            const size_t filled_count = record_pool_slab_count();
            ASSERT_GT(filled_count, kept + 1);
            auto free_all = [&] {
                for (void* p : blocks) zfree(p);
            };
            if (where == 0) std::thread(free_all).join();
            if (where == 1) {
                RecordBulkPause pause;
                free_all();
            }
            if (where == 2) {
                RecordBulkScope inner(RecordBulkScope::kReuseFreed);
                free_all();
                EXPECT_EQ(record_pool_slab_count(), filled_count) << "the inner run keeps them";
            }
            EXPECT_EQ(record_pool_slab_count(), kept) << "their slabs went back";
        }
    }
    EXPECT_GT(record_pool_slab_count(), before) << "the survivors hold slabs";
    for (const Block& b : survivors) {
        ASSERT_TRUE(filled(b));
        zfree(b.p);
    }
    EXPECT_EQ(record_pool_slab_count(), before) << "the kept blocks went back with the run";
}

// A block takes its size and an eight-byte header rounded up to sixteen,
// as a heap block does: a record of 104 bytes takes 112, not 128.  Whole
// blocks written and every block zero-filled again in the middle of
// written neighbours show the blocks still lie apart.
TEST(RecordPool, BlocksLieAsCloseAsHeapBlocks) {
    const struct {
        size_t n, span;
    } cases[] = {{1, 16}, {8, 16}, {9, 32}, {24, 32}, {72, 80}, {104, 112}, {120, 128}, {136, 144}, {512, 528}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        std::vector<Block> blocks;
        {
            RecordBulkScope run(RecordBulkScope::kReuseFreed);
            for (int k = 0; k < 200; ++k) {
                blocks.push_back(make_block(c.n, static_cast<unsigned char>(1 + k)));
                std::memset(blocks.back().p, blocks.back().fill, c.n);
            }
            for (size_t k = 1; k < blocks.size(); ++k)
                ASSERT_EQ(blocks[k].p - blocks[k - 1].p, static_cast<ptrdiff_t>(c.span)) << "block " << k;
            // Every other one freed and made again among its neighbours.
            for (size_t k = 0; k < blocks.size(); k += 2) zfree(blocks[k].p);
            for (size_t k = blocks.size(); k-- > 0;) {
                if (k % 2) continue;
                Block& b = blocks[k];
                b.p = static_cast<unsigned char*>(zalloc(static_cast<long>(c.n)));
                ASSERT_TRUE(all_zero(b.p, c.n));
                std::memset(b.p, b.fill, c.n);
            }
        }
        for (const Block& b : blocks) {
            ASSERT_TRUE(filled(b)) << "blocks overlap";
            zfree(b.p);
        }
    }
}

TEST(RecordPool, OnlyTheRunsThreadAndNoPausedStretchTakeFromSlabs) {
    const size_t before = record_pool_slab_count();
    RecordBulkScope run;
    void* on_thread = zalloc(64);
    EXPECT_EQ(record_pool_slab_count(), before + 1);
    void* elsewhere = nullptr;
    std::thread([&] { elsewhere = zalloc(64); }).join();
    void* paused = nullptr;
    {
        RecordBulkPause pause;
        paused = zalloc(64);
        {
            RecordBulkScope inner;  // a run inside the pause fills its own slab
            void* in = zalloc(64);
            EXPECT_EQ(record_pool_slab_count(), before + 2);
            zfree(in);
        }
        EXPECT_EQ(record_pool_slab_count(), before + 1) << "the inner run's slab went with its only block";
    }
    // Heap blocks are no slab's.
    EXPECT_FALSE(record_pool_free(elsewhere));
    EXPECT_FALSE(record_pool_free(paused));
    std::free(elsewhere);
    std::free(paused);
    zfree(on_thread);
}

TEST(RecordPool, RecordsMadeInARunAreFreedByTheListFunctions) {
    // A polyline with its segments, a definition holding an instance of
    // another, each freed as the model frees them.
    const size_t before = record_pool_slab_count();
    EHEAD list;
    ehead_init(&list);
    {
        RecordBulkScope run;
        for (int k = 0; k < 3000; ++k) {
            PNODE* p = new_pline_xy(&list, k, 0, k, 0);
            CREAT_SET_PLINE_XY(p, k + 1, 0);
            CREAT_SET_PARC_XY(p, ET_ARC_CW, k + 1, 2, k + 1, 1);
            new_line_xy(&list, k, 5, k + 1, 6);
        }
    }
    // One in three deleted alone, then the rest with the list.
    ENODE* e = list.first;
    for (int i = 0; e; ++i) {
        ENODE* next = e->next;
        if (i % 3 == 0) {
            ehead_unlink(&list, e);
            free_enode(e);
        }
        e = next;
    }
    EXPECT_EQ(list.no, 4000);
    ehead_free(&list);
    EXPECT_EQ(record_pool_slab_count(), before);
}

TEST(RecordPool, SeededRunsOfMakingAndFreeingKeepEveryBlockIntact) {
    // Random sizes, random frees in and between nested runs and pauses,
    // against a list of what each live block holds.
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const size_t before = record_pool_slab_count();
        std::vector<Block> live;
        auto free_random = [&] {
            if (live.empty()) return;
            const size_t i = rng() % live.size();
            ASSERT_TRUE(filled(live[i]));
            zfree(live[i].p);
            live[i] = live.back();
            live.pop_back();
        };
        auto make_random = [&] {
            const size_t n = 1 + rng() % 700;
            Block b = make_block(n, static_cast<unsigned char>(1 + rng() % 255));
            ASSERT_TRUE(all_zero(b.p, n));
            std::memset(b.p, b.fill, n);
            live.push_back(b);
        };
        for (int round = 0; round < 8; ++round) {
            RecordBulkScope run(round % 2 ? RecordBulkScope::kReuseFreed : RecordBulkScope::kLeaveFreed);
            for (int k = 0; k < 800; ++k) rng() % 3 ? make_random() : free_random();
            if (round % 3 == 1) {
                RecordBulkScope inner(round % 4 == 1 ? RecordBulkScope::kReuseFreed : RecordBulkScope::kLeaveFreed);
                for (int k = 0; k < 400; ++k) rng() % 2 ? make_random() : free_random();
            }
            if (round % 4 == 2) {
                RecordBulkPause pause;
                for (int k = 0; k < 100; ++k) make_random();
            }
            for (int k = 0; k < 300; ++k) free_random();
        }
        for (const Block& b : live) ASSERT_TRUE(filled(b));
        while (!live.empty()) free_random();
        EXPECT_EQ(record_pool_slab_count(), before);
    }
}

TEST(RecordPoolDeathTest, ABlockFreedTwiceStopsTheProgram) {
    // Also when the run keeps the block for reuse at its first free.
    for (RecordBulkScope::Freed freed : {RecordBulkScope::kLeaveFreed, RecordBulkScope::kReuseFreed}) {
        SCOPED_TRACE(freed);
        EXPECT_DEATH(
            {
                RecordBulkScope run(freed);
                void* keep = zalloc(32);  // the slab stays
                void* p = zalloc(32);
                zfree(p);
                zfree(p);
                zfree(keep);
            },
            "freed twice");
    }
}
