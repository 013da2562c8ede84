#pragma once
// A size-class pool for components: components of a scene sit next to each
// other in memory, so the per-frame walk reads them in order instead of
// hopping between objects. Main thread only, like the rest of the scene.
#include <cstddef>

namespace eng::pool {

void* allocate(std::size_t size);
void release(void* p, std::size_t size) noexcept;

} // namespace eng::pool
