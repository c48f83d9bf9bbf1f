// Records allocated in bulk while many are made in a row (a drawing being
// read): zalloc draws small blocks from large slabs instead of asking the
// heap for each one.
//
// Every block handed out this way stays an ordinary zalloc block for the
// rest of the program: zero-filled, freed alone by zfree on any thread,
// in any order.  A slab is emptied when the last of its blocks is freed
// and no run still fills it; a few empty slabs are kept for the next runs,
// the others go back to the heap.  Freed blocks are not handed out again
// while their slab holds others, but in a run that reuses them.
//
// Records a kind always makes many of (cut records) are filled into slabs
// of their own by a RecordSlabFiller, whatever run is active; they are the
// same blocks, freed by zfree.
#pragma once

#include <cstddef>

constexpr size_t kRecordPoolMaxBytes = 512;

// While an object of this class lives, zalloc on the same thread takes
// blocks of up to kRecordPoolMaxBytes from slabs.  Runs nest; the
// innermost one fills its own slab.
//
// A run that reuses freed blocks (kReuseFreed) keeps the slab blocks its
// thread frees while it is the innermost run, and hands them out again
// for records that take the same space before it fills more of a slab: a
// run that makes and frees records level after level, keeping some of
// each, then needs about the memory of what it keeps at once instead of
// slabs held by their last few records.  A kept block still holds its
// slab; when the run ends, the blocks it keeps are freed as zfree frees
// them.  Blocks freed on other threads, or while a pause or another run
// is innermost, are freed as always.
class RecordBulkScope {
public:
    enum Freed { kLeaveFreed, kReuseFreed };
    explicit RecordBulkScope(Freed freed = kLeaveFreed);
    ~RecordBulkScope();
    RecordBulkScope(const RecordBulkScope&) = delete;
    RecordBulkScope& operator=(const RecordBulkScope&) = delete;

    struct Slab;

private:
    friend void* record_pool_alloc(size_t n);
    friend void* record_pool_alloc_unfilled(size_t n);
    friend bool record_pool_free(void* p);
    friend class RecordBulkPause;
    friend class RecordSlabFiller;
    static constexpr size_t kSizes = kRecordPoolMaxBytes / 16 + 1;
    RecordBulkScope* outer_;
    Slab* slab_ = nullptr;
    bool reuse_;
    // Freed blocks kept for reuse, by the space they take in a slab (16,
    // 32, ... bytes with their headers), each list linked through the
    // blocks' first bytes.
    void* kept_[kSizes] = {};
};

// While an object of this class lives, zalloc on the same thread asks the
// heap again, whatever run is active (records kept beyond the run, which
// would hold its slabs).
class RecordBulkPause {
public:
    RecordBulkPause();
    ~RecordBulkPause();
    RecordBulkPause(const RecordBulkPause&) = delete;
    RecordBulkPause& operator=(const RecordBulkPause&) = delete;

private:
    RecordBulkScope* paused_;
};

// Fills slabs of its own with blocks of up to kRecordPoolMaxBytes, apart
// from the runs and from zalloc.  Used by one thread at a time (a
// thread_local one per thread); blocks are freed by zfree on any thread.
// Its slab is handed over to the frees when it is destroyed.
class RecordSlabFiller {
public:
    RecordSlabFiller() = default;
    ~RecordSlabFiller();
    RecordSlabFiller(const RecordSlabFiller&) = delete;
    RecordSlabFiller& operator=(const RecordSlabFiller&) = delete;

    // A zero-filled block of n bytes; null when n is too large or no slab
    // can be had (the caller then asks the heap).
    void* take(size_t n);
    // As take, its bytes left as they are: for a record the caller copies
    // whole into it straight away.
    void* take_unfilled(size_t n);

private:
    RecordBulkScope::Slab* slab_ = nullptr;
};

// The block for zalloc of n bytes from the thread's bulk run; null when no
// run is active or n is too large (the caller then asks the heap).
void* record_pool_alloc(size_t n);
// As record_pool_alloc, the block's bytes left as they are (alloc_unfilled).
void* record_pool_alloc_unfilled(size_t n);
// Frees p when it came from a slab and returns true; false for any other
// pointer (the caller frees it as heap memory).
bool record_pool_free(void* p);

// Slabs holding blocks or being filled (tests).
size_t record_pool_slab_count();
