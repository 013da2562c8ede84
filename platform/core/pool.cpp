/*
 * Serves small blocks from a free list per size class and passes larger requests to operator new.
 * A block comes first from its class's released blocks, then from the unused part of that class's
 * current chunk, then from a new chunk. Release pushes the block back on the list picked by size,
 * so callers must pass the size they gave to allocate.
 */
#include "platform/core/pool.h"

#include <memory>
#include <new>
#include <vector>

namespace eng::pool {

namespace {
constexpr std::size_t kGrain = 16;
constexpr std::size_t kLargest = 1024;
constexpr std::size_t kClasses = kLargest / kGrain;
constexpr std::size_t kChunk = 64 * 1024;

struct FreeNode {
    FreeNode* next;
};

struct SizeClass {
    FreeNode* free = nullptr;
    char* cursor = nullptr;
    char* end = nullptr;
};

struct Pools {
    SizeClass classes[kClasses];
    std::vector<std::unique_ptr<char[]>> chunks;
};

Pools& pools() {
    static Pools p;
    return p;
}
} // namespace

void* allocate(std::size_t size) {
    if (size == 0) size = 1;
    if (size > kLargest) return ::operator new(size);
    // Rounds up to the 16-byte grain: size 40 gives idx 2 and 48 bytes, size 1024 gives idx 63,
    // the last class.
    std::size_t idx = (size + kGrain - 1) / kGrain - 1;
    std::size_t rounded = (idx + 1) * kGrain;
    Pools& p = pools();
    SizeClass& c = p.classes[idx];
    if (c.free) {
        FreeNode* n = c.free;
        c.free = n->next;
        return n;
    }
    // Compared as a distance: a class not used yet has null pointers, and null + n is undefined.
    if (static_cast<std::size_t>(c.end - c.cursor) < rounded) {
        p.chunks.emplace_back(new char[kChunk]);
        c.cursor = p.chunks.back().get();
        c.end = c.cursor + kChunk;
    }
    void* out = c.cursor;
    c.cursor += rounded;
    return out;
}

void release(void* ptr, std::size_t size) noexcept {
    if (!ptr) return;
    if (size == 0) size = 1;
    if (size > kLargest) {
        ::operator delete(ptr);
        return;
    }
    std::size_t idx = (size + kGrain - 1) / kGrain - 1;
    // The list link overwrites the first bytes of the released block, so the list needs no memory
    // of its own.
    auto* n = static_cast<FreeNode*>(ptr);
    n->next = pools().classes[idx].free;
    pools().classes[idx].free = n;
}

} // namespace eng::pool
