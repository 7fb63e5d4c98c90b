// Vectors for the large flat working arrays of the graph algorithms
// (refinement, fixpoints).  Their accesses are random, so arrays of several
// megabytes are laid on huge pages where the system offers them, which
// spares most page faults and address-translation misses.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace korv {

template <class T>
struct flat_alloc {
  using value_type = T;
  flat_alloc() = default;
  template <class U>
  flat_alloc(const flat_alloc<U>&) {}
  static constexpr size_t HUGE_PAGE = size_t(2) << 20;
  T* allocate(size_t count) {
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    const size_t bytes = count * sizeof(T);
    if (bytes < 4 * HUGE_PAGE) return static_cast<T*>(::operator new(bytes));
    const size_t rounded = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    void* p = std::aligned_alloc(HUGE_PAGE, rounded);
    if (!p) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    madvise(p, rounded, MADV_HUGEPAGE);
#endif
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t count) noexcept {
    if (count * sizeof(T) < 4 * HUGE_PAGE)
      ::operator delete(p);
    else
      std::free(p);
  }
  template <class U>
  bool operator==(const flat_alloc<U>&) const { return true; }
};

template <class T>
using flat_vector = std::vector<T, flat_alloc<T>>;

}  // namespace korv
