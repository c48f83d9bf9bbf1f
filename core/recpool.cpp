// Slabs of small zero-filled blocks for runs that make many records.
#include "core/recpool.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#define MV_RECPOOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MV_RECPOOL_ASAN 1
#endif
#endif

#ifdef MV_RECPOOL_ASAN
#include <sanitizer/asan_interface.h>
#define POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define POOL_POISON(p, n) ((void)(p), (void)(n))
#define POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// Slabs are aligned to their size, so a block's slab is its address with
// the low bits cleared.
constexpr size_t kSlabBytes = size_t{256} << 10;
constexpr size_t kAlign = 16;
constexpr uint32_t kLive = 0x5245434Cu;   // a block in use
constexpr uint32_t kFreed = 0x46524545u;  // a block given back

constexpr size_t round_up(size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }

}  // namespace

// A slab: its own bookkeeping, then the blocks, each behind a header of
// eight bytes that holds its size and whether it is in use (a block's slab
// is its address with the low bits cleared).  `used` and `handed` belong
// to the thread filling it.  `holds` starts at kFilling and loses one for
// every block freed; when the filling ends it loses kFilling less the
// blocks handed out, and so comes to the blocks not yet freed.  Whoever
// takes it to zero gives the slab back.
constexpr size_t kFilling = size_t{1} << 40;

struct RecordBulkScope::Slab {
    char* begin;
    char* end;
    size_t used;
    size_t handed;
    std::atomic<size_t> holds;
};

namespace {

using Slab = RecordBulkScope::Slab;

struct BlockHead {
    uint32_t size;
    uint32_t mark;
};

constexpr size_t kSlabHead = (sizeof(Slab) + kAlign - 1) & ~(kAlign - 1);

// A block and its header take its size with the header's eight bytes,
// rounded up to the alignment, as a heap block does: the headers lie
// eight bytes short of the alignment, so the blocks are aligned.
constexpr size_t kFirstHead = kSlabHead + kAlign - sizeof(BlockHead);
static_assert(sizeof(BlockHead) == 8 && kAlign % sizeof(BlockHead) == 0);
constexpr size_t span_of(size_t n) { return round_up(n + sizeof(BlockHead)); }
// The bytes of a block of n bytes, to the next header.
constexpr size_t body_of(size_t n) { return span_of(n) - sizeof(BlockHead); }

// The slabs not yet given back, as a set of their addresses that zfree
// looks into without a lock (open addressing; 0 an empty place, 1 a place
// left by a slab given back).  Places change under the lock.  Once half
// the places are taken, no more slabs are made (the heap serves instead),
// so every look-up ends at an empty place soon.
constexpr size_t kPlaces = 4096;
constexpr uintptr_t kEmpty = 0, kGone = 1;

// Slabs emptied are kept for the next runs, up to this many: memory the
// system hands out afresh costs a page fault per page at first touch,
// memory used before does not.
constexpr size_t kKeptEmpty = 128;

struct Registry {
    std::mutex lock;
    std::atomic<uintptr_t> places[kPlaces];
    size_t taken = 0;  // places not empty
    std::atomic<size_t> count{0};
    void* empty[kKeptEmpty] = {};
    size_t empties = 0;
    Registry() {
        for (auto& p : places) p.store(kEmpty, std::memory_order_relaxed);
    }
};

Registry& registry() {
    // Never destroyed: blocks may be freed by the destructors of other
    // statics at exit.
    static Registry* r = new Registry;
    return *r;
}

size_t first_place(uintptr_t base) {
    return static_cast<size_t>(((base / kSlabBytes) * 0x9E3779B97F4A7C15ULL) >> 52) & (kPlaces - 1);
}

bool listed(const Registry& r, uintptr_t base) {
    for (size_t i = first_place(base), n = 0; n < kPlaces; i = (i + 1) & (kPlaces - 1), ++n) {
        const uintptr_t v = r.places[i].load(std::memory_order_acquire);
        if (v == base) return true;
        if (v == kEmpty) return false;
    }
    return false;
}

thread_local RecordBulkScope* t_scope = nullptr;

void release_slab(Slab* s) {
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> g(r.lock);
        const uintptr_t base = reinterpret_cast<uintptr_t>(s);
        for (size_t i = first_place(base), n = 0; n < kPlaces; i = (i + 1) & (kPlaces - 1), ++n) {
            const uintptr_t v = r.places[i].load(std::memory_order_relaxed);
            if (v == kEmpty) break;
            if (v != base) continue;
            r.places[i].store(kGone, std::memory_order_release);
            // Places given back in front of an empty one end no look-up
            // of a listed slab: they become empty again.
            for (size_t j = i; r.places[(j + 1) & (kPlaces - 1)].load(std::memory_order_relaxed) == kEmpty &&
                               r.places[j].load(std::memory_order_relaxed) == kGone;
                 j = (j + kPlaces - 1) & (kPlaces - 1)) {
                r.places[j].store(kEmpty, std::memory_order_release);
                --r.taken;
            }
            break;
        }
        r.count.fetch_sub(1, std::memory_order_relaxed);
        s->~Slab();
        if (r.empties < kKeptEmpty) {
            POOL_POISON(s, kSlabBytes);
            r.empty[r.empties++] = s;
            return;
        }
    }
    POOL_UNPOISON(s, kSlabBytes);
    std::free(s);
}

Slab* new_slab() {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    if (r.taken >= kPlaces / 2) return nullptr;
    void* mem = nullptr;
    if (r.empties > 0) {
        mem = r.empty[--r.empties];
        POOL_UNPOISON(mem, kSlabHead);
    } else {
        mem = std::aligned_alloc(kSlabBytes, kSlabBytes);
        if (!mem) return nullptr;
    }
    Slab* s = new (mem) Slab;
    s->begin = static_cast<char*>(mem) + kFirstHead;
    s->end = static_cast<char*>(mem) + kSlabBytes;
    s->used = 0;
    s->handed = 0;
    s->holds.store(kFilling, std::memory_order_relaxed);
    POOL_POISON(s->begin, static_cast<size_t>(s->end - s->begin));
    const uintptr_t base = reinterpret_cast<uintptr_t>(s);
    for (size_t i = first_place(base);; i = (i + 1) & (kPlaces - 1)) {
        const uintptr_t v = r.places[i].load(std::memory_order_relaxed);
        if (v == kEmpty || v == kGone) {
            if (v == kEmpty) ++r.taken;
            r.places[i].store(base, std::memory_order_release);
            break;
        }
    }
    r.count.fetch_add(1, std::memory_order_relaxed);
    return s;
}

void drop_holds(Slab* s, size_t n) {
    if (s && s->holds.fetch_sub(n, std::memory_order_acq_rel) == n) release_slab(s);
}

// The filling thread is done with s.
void end_filling(Slab* s) {
    if (s) drop_holds(s, kFilling - s->handed);
}

Slab* slab_of(const void* p) {
    return reinterpret_cast<Slab*>(reinterpret_cast<uintptr_t>(p) & ~static_cast<uintptr_t>(kSlabBytes - 1));
}

// The list of kept blocks a block of n bytes is reused from.
constexpr size_t kept_index(size_t n) { return span_of(n) / kAlign - 1; }

[[noreturn]] void bad_free(const void* p) {
    std::fprintf(stderr, "zfree: block %p freed twice or never allocated\n", p);
    std::abort();
}

}  // namespace

RecordBulkScope::RecordBulkScope(Freed freed) : outer_(t_scope), reuse_(freed == kReuseFreed) { t_scope = this; }

RecordBulkScope::~RecordBulkScope() {
    static_assert(kept_index(kRecordPoolMaxBytes) < kSizes);
    // The blocks kept for reuse are freed now, each as zfree frees one.
    for (void*& head : kept_) {
        for (void* b = head; b;) {
            void* next;
            POOL_UNPOISON(b, sizeof next);
            std::memcpy(&next, b, sizeof next);
            POOL_POISON(b, sizeof next);
            drop_holds(slab_of(b), 1);
            b = next;
        }
        head = nullptr;
    }
    end_filling(slab_);
    t_scope = outer_;
}

RecordBulkPause::RecordBulkPause() : paused_(t_scope) { t_scope = nullptr; }

RecordBulkPause::~RecordBulkPause() { t_scope = paused_; }

namespace {

static_assert(kRecordPoolMaxBytes % kAlign == 0);

// Sixteen bytes at a time: a record is a few dozen to a few hundred bytes,
// and the string instruction a memset of a length known only here becomes
// takes longer to start than these stores take.  The block ends eight
// bytes past the alignment, where the next header starts: its last eight
// bytes are filled alone.
void zero_block(char* block, size_t n) {
    const size_t last = body_of(n) - sizeof(BlockHead);
    for (size_t k = 0; k < last; k += kAlign) std::memset(block + k, 0, kAlign);
    std::memset(block + last, 0, sizeof(BlockHead));
}

// A block of n bytes kept for reuse, taken off its list; null when the
// list is empty.  Zero-filled unless zero is false.
void* reuse_kept(void*& head, size_t n, bool zero) {
    char* block = static_cast<char*>(head);
    if (!block) return nullptr;
    char* at = block - sizeof(BlockHead);
    POOL_UNPOISON(at, span_of(n));
    std::memcpy(&head, block, sizeof head);
    BlockHead* h = reinterpret_cast<BlockHead*>(at);
    h->size = static_cast<uint32_t>(n);
    h->mark = kLive;
    POOL_POISON(at, sizeof(BlockHead));
    if (zero) zero_block(block, n);
    return block;
}

// A block of n bytes from the slab being filled, or from a new one when it
// is full (the full one then ends its filling); zero-filled unless zero is
// false.
void* fill_from(Slab*& slab, size_t n, bool zero = true) {
    if (n == 0 || n > kRecordPoolMaxBytes) return nullptr;
    const size_t need = span_of(n);
    Slab* s = slab;
    if (!s || static_cast<size_t>(s->end - s->begin) - s->used < need) {
        end_filling(s);
        slab = s = new_slab();
        if (!s) return nullptr;
    }
    char* at = s->begin + s->used;
    s->used += need;
    ++s->handed;
    POOL_UNPOISON(at, need);
    BlockHead* h = reinterpret_cast<BlockHead*>(at);
    h->size = static_cast<uint32_t>(n);
    h->mark = kLive;
    // Only the allocator reads the header.
    POOL_POISON(at, sizeof(BlockHead));
    char* block = at + sizeof(BlockHead);
    if (zero) zero_block(block, n);
    return block;
}

}  // namespace

void* record_pool_alloc(size_t n) {
    RecordBulkScope* scope = t_scope;
    if (!scope) return nullptr;
    if (scope->reuse_ && n != 0 && n <= kRecordPoolMaxBytes)
        if (void* b = reuse_kept(scope->kept_[kept_index(n)], n, true)) return b;
    return fill_from(scope->slab_, n);
}

void* record_pool_alloc_unfilled(size_t n) {
    RecordBulkScope* scope = t_scope;
    if (!scope) return nullptr;
    if (scope->reuse_ && n != 0 && n <= kRecordPoolMaxBytes)
        if (void* b = reuse_kept(scope->kept_[kept_index(n)], n, false)) return b;
    return fill_from(scope->slab_, n, false);
}

RecordSlabFiller::~RecordSlabFiller() { end_filling(slab_); }

void* RecordSlabFiller::take(size_t n) { return fill_from(slab_, n); }

void* RecordSlabFiller::take_unfilled(size_t n) { return fill_from(slab_, n, false); }

bool record_pool_free(void* p) {
    const Registry& r = registry();
    if (!p || r.count.load(std::memory_order_acquire) == 0) return false;
    Slab* s = slab_of(p);
    const uintptr_t base = reinterpret_cast<uintptr_t>(s);
    if (!listed(r, base)) return false;
    char* at = static_cast<char*>(p) - sizeof(BlockHead);
    if (reinterpret_cast<uintptr_t>(at) < base + kFirstHead) bad_free(p);
    POOL_UNPOISON(at, sizeof(BlockHead));
    BlockHead* h = reinterpret_cast<BlockHead*>(at);
    if (h->mark != kLive) bad_free(p);
    h->mark = kFreed;
    const size_t n = h->size;
    // A run reusing freed blocks keeps it, its slab still held.
    if (RecordBulkScope* scope = t_scope; scope && scope->reuse_) {
        void*& head = scope->kept_[kept_index(n)];
        std::memcpy(p, &head, sizeof head);
        head = p;
        POOL_POISON(at, span_of(n));
        return true;
    }
    POOL_POISON(at, span_of(n));
    drop_holds(s, 1);
    return true;
}

size_t record_pool_slab_count() { return registry().count.load(std::memory_order_acquire); }
