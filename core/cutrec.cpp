#include "core/cutrec.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/messages.h"

#if defined(__SANITIZE_ADDRESS__)
#define MV_CUT_POOL_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MV_CUT_POOL_POISON 1
#endif
#endif
#ifdef MV_CUT_POOL_POISON
#include <sanitizer/asan_interface.h>
#endif

CUTHEAD cut_list;

namespace {

// Records are taken from slabs of many at a time: a toolpath of millions
// of records then costs a few thousand allocations instead of one each.
// A freed record goes on a stack of free ones and is handed out again
// zero-filled.  When the last record in use is freed, every slab but the
// first goes back to the system.  Under the address sanitizer a free
// record is poisoned, so a record used or freed after it was freed is
// still caught.
class CutPool {
public:
    CUTNODE* take() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (free_.empty() && !grow()) return nullptr;
        CUTNODE* n = free_.back();
        free_.pop_back();
#ifdef MV_CUT_POOL_POISON
        ASAN_UNPOISON_MEMORY_REGION(n, sizeof(CUTNODE));
#endif
        std::memset(static_cast<void*>(n), 0, sizeof(CUTNODE));
        ++live_;
        return n;
    }
    void give(CUTNODE* n) {
        std::lock_guard<std::mutex> lock(mutex_);
#ifdef MV_CUT_POOL_POISON
        ASAN_POISON_MEMORY_REGION(n, sizeof(CUTNODE));
#endif
        free_.push_back(n);
        if (--live_ == 0 && slabs_.size() > 1) shrink();
    }

private:
    static constexpr size_t kPerSlab = 1024;

    bool grow() {
        void* slab = std::malloc(kPerSlab * sizeof(CUTNODE));
        if (!slab) return false;
        try {
            slabs_.push_back(slab);
            free_.reserve(free_.size() + kPerSlab);
        } catch (const std::bad_alloc&) {
            if (!slabs_.empty() && slabs_.back() == slab) slabs_.pop_back();
            std::free(slab);
            return false;
        }
        push_slab(slab);
        return true;
    }
    // The slab's records on the free stack, the first on top.
    void push_slab(void* slab) {
        CUTNODE* r = static_cast<CUTNODE*>(slab);
        for (size_t k = kPerSlab; k-- > 0;) free_.push_back(r + k);
#ifdef MV_CUT_POOL_POISON
        ASAN_POISON_MEMORY_REGION(slab, kPerSlab * sizeof(CUTNODE));
#endif
    }
    void shrink() {
        for (size_t k = 1; k < slabs_.size(); ++k) {
#ifdef MV_CUT_POOL_POISON
            ASAN_UNPOISON_MEMORY_REGION(slabs_[k], kPerSlab * sizeof(CUTNODE));
#endif
            std::free(slabs_[k]);
        }
        slabs_.resize(1);
        free_.clear();
        free_.shrink_to_fit();
        free_.reserve(kPerSlab);
        push_slab(slabs_[0]);
    }

    std::mutex mutex_;
    std::vector<void*> slabs_;
    std::vector<CUTNODE*> free_;
    size_t live_ = 0;
};

CutPool& cut_pool() {
    // Never destroyed: records may still be freed while the program ends.
    static CutPool* pool = new CutPool;
    return *pool;
}

}  // namespace

// --- list operations -------------------------------------------------------

CUTHEAD* cut_head_init(CUTHEAD* h) {
    if (h) *h = CUTHEAD{};
    return h;
}

CUTNODE* new_cut_node(uint32_t type) {
    CUTNODE* n = cut_pool().take();
    if (!n) {
        out_of_memory();
        return nullptr;
    }
    n->type = type;
    return n;
}

int cut_append(CUTHEAD* h, CUTNODE* n) {
    if (!h || !n) return 0;
    n->next = nullptr;
    n->prev = h->last;
    if (h->last)
        h->last->next = n;
    else
        h->first = n;
    h->last = n;
    return ++h->no;
}

int cut_unlink(CUTHEAD* h, CUTNODE* n) {
    if (!h || !n) return 0;
    if (n->prev)
        n->prev->next = n->next;
    else
        h->first = n->next;
    if (n->next)
        n->next->prev = n->prev;
    else
        h->last = n->prev;
    n->prev = n->next = nullptr;
    if (h->no > 0) --h->no;
    return 1;
}

void free_cut_node(CUTNODE* n) {
    if (!n) return;
    zfree(n->attach);
    cut_pool().give(n);
}

void cut_delete(CUTHEAD* h, CUTNODE* n) {
    if (!n) return;
    cut_unlink(h, n);
    free_cut_node(n);
}

int has_cut_moves() {
    const CUTNODE* n = cut_list.first;
    for (int i = 0; n && i < cut_list.no; ++i, n = n->next) {
        uint32_t k = n->kind();
        if (k <= CT_MOTION_LIMIT && k != CT_ORIGIN) return 1;
    }
    return 0;
}

int free_cut_list(CUTHEAD* h) {
    if (!h) return 1;
    CUTNODE* n = h->first;
    for (int i = 0; n && i < h->no; ++i) {
        CUTNODE* next = n->next;
        free_cut_node(n);
        n = next;
    }
    *h = CUTHEAD{};
    return 0;
}
