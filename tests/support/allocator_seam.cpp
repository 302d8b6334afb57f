// The product library's allocator in the seam build.
#include "allocator_seam.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {
// Allocation functions that count calls and blocks held, and can make one chosen call return null.
// Both allocators ask should_fail() before they touch the heap, so a refused call is counted but
// leaves held and last_size as they were.
std::atomic<int> countdown{ 0 };
std::atomic<long> held{ 0 };
std::atomic<long> allocations{ 0 };
std::atomic<size_t> last_size{ 0 };

bool should_fail()
{
    allocations++;
    int left = countdown.load();
    if (left <= 0)
        return false;
    // fetch_sub returns the old value: after fail_allocation_after(3) two calls succeed, the third
    // fails and later ones succeed again.
    if (countdown.fetch_sub(1) == 1)
        return true;
    return false;
}
} // namespace

extern "C" void *seam_malloc(size_t size)
{
    if (should_fail())
        return nullptr;
    last_size = size;
    void *block = malloc(size);
    if (block != nullptr) {
        held++;
        // Fresh memory is made non-zero, so code relying on zeroed blocks shows itself.
        memset(block, 0xCD, size);
    }
    return block;
}

extern "C" void *seam_calloc(size_t count, size_t size)
{
    if (should_fail())
        return nullptr;
    last_size = count * size;
    void *block = calloc(count, size);
    if (block != nullptr)
        held++;
    return block;
}

extern "C" void seam_free(void *block)
{
    if (block != nullptr)
        held--;
    free(block);
}

void fail_allocation_after(int count)
{
    countdown = count;
}

long product_blocks_held()
{
    return held.load();
}

long product_allocations()
{
    return allocations.load();
}

size_t last_allocation_size()
{
    return last_size.load();
}
