// Vectors for the large flat working arrays of the graph algorithms
// (refinement, fixpoints).  Their accesses are random, so arrays of several
// megabytes are laid on huge pages where the system offers them, which
// spares most page faults and address-translation misses.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace korv {

// The huge-page size large arrays are laid out for.
constexpr size_t HUGE_PAGE_BYTES = size_t(2) << 20;

// Asks for the cache line of p ahead of its use.  A helper that does nothing
// but __builtin_prefetch is taken by the optimiser for a function without
// effects, and its calls are dropped; the instruction written out stays.
inline void prefetch_line(const void* p) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p);
#endif
}

template <class T>
struct flat_alloc {
  using value_type = T;
  flat_alloc() = default;
  template <class U>
  flat_alloc(const flat_alloc<U>&) {}
  static constexpr size_t HUGE_PAGE = HUGE_PAGE_BYTES;
  T* allocate(size_t count) {
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    const size_t bytes = count * sizeof(T);
    if (bytes < HUGE_PAGE) return static_cast<T*>(::operator new(bytes));
    const size_t rounded = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    void* p = std::aligned_alloc(HUGE_PAGE, rounded);
    if (!p) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    madvise(p, rounded, MADV_HUGEPAGE);
#endif
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t count) noexcept {
    if (count * sizeof(T) < HUGE_PAGE)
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

namespace korv {

// The size a mapping of its own takes for `bytes` (1 MB or more): whole
// huge pages, so that no end of a large array lies on small pages, whose
// translations a walk over millions of states would keep missing.
inline size_t mapped_bytes(size_t bytes) {
  constexpr size_t HUGE_PAGE = HUGE_PAGE_BYTES;
  if (bytes > SIZE_MAX - HUGE_PAGE) return bytes;
  return (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
}

#if defined(__linux__)
// A fresh mapping of `bytes`, all zero.  One of 2 MB or more starts on a
// huge-page boundary (the slack around it goes back) and is advised before
// anything is written, so that its pages are made huge from the first
// touch; released with munmap.
inline void* map_pages(size_t bytes) {
  constexpr size_t HUGE_PAGE = HUGE_PAGE_BYTES;
  const int prot = PROT_READ | PROT_WRITE, how = MAP_PRIVATE | MAP_ANONYMOUS;
  if (bytes < HUGE_PAGE || bytes > SIZE_MAX - HUGE_PAGE) {
    void* p = ::mmap(nullptr, bytes, prot, how, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
  }
  static const size_t page = size_t(::sysconf(_SC_PAGESIZE));
  const size_t span = bytes + HUGE_PAGE;
  void* m = ::mmap(nullptr, span, prot, how, -1, 0);
  if (m == MAP_FAILED) throw std::bad_alloc();
  char* base = static_cast<char*>(m);
  char* at = base + (HUGE_PAGE - reinterpret_cast<uintptr_t>(base) % HUGE_PAGE) % HUGE_PAGE;
  const size_t used = (bytes + page - 1) / page * page;
  if (at > base) ::munmap(base, size_t(at - base));
  if (base + span > at + used) ::munmap(at + used, size_t(base + span - (at + used)));
#if defined(MADV_HUGEPAGE)
  ::madvise(at, used, MADV_HUGEPAGE);
#endif
  return at;
}
#endif

// From this size on a table or an array has a mapping of its own.
constexpr size_t OWN_MAPPING_BYTES = size_t(1) << 20;

// Gives back memory of `bytes` taken from map_pages (OWN_MAPPING_BYTES or
// more) or from the heap.
inline void release_memory(void* p, size_t bytes) noexcept {
  if (!p) return;
#if defined(__linux__)
  if (bytes >= OWN_MAPPING_BYTES) {
    ::munmap(p, bytes);
    return;
  }
#endif
  std::free(p);
}

// A table of n entries that starts all zero, its empty entries being zero:
// memory fresh from the system is zero already, so the table needs no
// clearing pass and only the pages the walk touches are ever made.  Large
// tables lie on huge pages where the system offers them, as the flat arrays do.
template <class T>
class zeroed_table {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  zeroed_table() = default;
  explicit zeroed_table(size_t n) : n_(n) {
    if (n == 0) return;
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    bytes_ = n * sizeof(T);
#if defined(__linux__)
    if (bytes_ >= OWN_MAPPING_BYTES) {
      bytes_ = mapped_bytes(bytes_);
      data_ = static_cast<T*>(map_pages(bytes_));
      return;
    }
#endif
    data_ = static_cast<T*>(std::calloc(n, sizeof(T)));
    if (!data_) throw std::bad_alloc();
  }
  zeroed_table(zeroed_table&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)),
        n_(std::exchange(o.n_, 0)),
        bytes_(std::exchange(o.bytes_, 0)) {}
  zeroed_table& operator=(zeroed_table&& o) noexcept {
    if (this != &o) {
      release_memory(data_, bytes_);
      data_ = std::exchange(o.data_, nullptr);
      n_ = std::exchange(o.n_, 0);
      bytes_ = std::exchange(o.bytes_, 0);
    }
    return *this;
  }
  zeroed_table(const zeroed_table&) = delete;
  zeroed_table& operator=(const zeroed_table&) = delete;
  ~zeroed_table() { release_memory(data_, bytes_); }

  T* data() const { return data_; }
  size_t size() const { return n_; }

 private:
  T* data_ = nullptr;
  size_t n_ = 0;
  size_t bytes_ = 0;
};

// A growable array of plain records for graphs built in one pass whose size
// is not known beforehand (a product, a subset construction, a load).  A
// large array lives in its own mapping and grows by remapping its pages
// (mremap) rather than copying them, so an array of millions of entries
// costs no copies and no second round of page faults as it grows (realloc
// would copy whatever the allocator keeps on its heap, which by then may
// be tens of megabytes); large arrays are laid on huge pages where the
// system offers them.  Elements are value-initialised (zero) when the
// array grows by resize.
template <class T>
class flat_array {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  flat_array() = default;
  explicit flat_array(size_t n) { resize(n); }
  flat_array(size_t n, const T& v) { assign(n, v); }
  flat_array(const flat_array& o) { assign(o.begin(), o.end()); }
  flat_array(flat_array&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)),
        size_(std::exchange(o.size_, 0)),
        capacity_(std::exchange(o.capacity_, 0)) {}
  flat_array& operator=(const flat_array& o) {
    if (this != &o) assign(o.begin(), o.end());
    return *this;
  }
  flat_array& operator=(flat_array&& o) noexcept {
    if (this != &o) {
      release(data_, capacity_);
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
      capacity_ = std::exchange(o.capacity_, 0);
    }
    return *this;
  }
  ~flat_array() { release(data_, capacity_); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }

  void push_back(const T& v) {
    if (size_ == capacity_) grow(size_ + 1);
    data_[size_++] = v;
  }
  void reserve(size_t n) {
    if (n > capacity_) reallocate(n);
  }
  void resize(size_t n) {
    if (n > capacity_) grow(n);
    if (n > size_) std::memset(static_cast<void*>(data_ + size_), 0, (n - size_) * sizeof(T));
    size_ = n;
  }
  void resize(size_t n, const T& v) {
    if (n > capacity_) grow(n);
    for (size_t i = size_; i < n; ++i) data_[i] = v;
    size_ = n;
  }
  void assign(size_t n, const T& v) {
    size_ = 0;
    resize(n, v);
  }
  template <class It>
    requires(!std::is_integral_v<It>)
  void assign(It first, It last) {
    size_ = 0;
    append(first, last);
  }
  template <class It>
  void append(It first, It last) {
    const size_t k = size_t(std::distance(first, last));
    if (size_ + k > capacity_) grow(size_ + k);
    std::copy(first, last, data_ + size_);
    size_ += k;
  }
  void clear() { size_ = 0; }
  void shrink_to_fit() {
    if (capacity_ > size_) reallocate(size_);
  }
  friend bool operator==(const flat_array& a, const flat_array& b) {
    return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  void grow(size_t need) { reallocate(std::max(need, capacity_ ? capacity_ * 2 : size_t(64))); }
  static constexpr size_t HUGE_BYTES = HUGE_PAGE_BYTES;
  static bool mapped(size_t cap) { return cap * sizeof(T) >= OWN_MAPPING_BYTES; }
  static void release(T* data, size_t cap) { release_memory(data, cap * sizeof(T)); }

  void reallocate(size_t cap) {
    if (cap == 0) {
      release(data_, capacity_);
      data_ = nullptr;
      capacity_ = 0;
      return;
    }
    if (cap > SIZE_MAX / sizeof(T) - HUGE_BYTES) throw std::bad_alloc();
    // A mapped array takes whole huge pages: the room past the asked
    // capacity is capacity too (its length rounds to the same pages).
    if (mapped(cap)) cap = mapped_bytes(cap * sizeof(T)) / sizeof(T);
    const size_t bytes = cap * sizeof(T);
    void* p = nullptr;
#if defined(__linux__)
    if (mapped(cap)) {
      const bool was_mapped = data_ && mapped(capacity_);
      if (was_mapped) {
        // Grown where it lies when the addresses after it are free.
        p = ::mremap(data_, capacity_ * sizeof(T), bytes, 0);
        if (p == MAP_FAILED) p = nullptr;
      }
      if (!p) {
        void* to = map_pages(bytes);
        if (was_mapped) {
          // The pages move onto the new mapping (no copy), which starts on
          // a huge-page boundary so that they can stay huge.
          p = ::mremap(data_, capacity_ * sizeof(T), bytes, MREMAP_MAYMOVE | MREMAP_FIXED, to);
          if (p == MAP_FAILED) {
            ::munmap(to, bytes);
            throw std::bad_alloc();
          }
        } else {
          p = to;
          if (data_) std::memcpy(p, data_, std::min(size_, cap) * sizeof(T));
          release(data_, capacity_);
        }
      }
#if defined(MADV_HUGEPAGE)
      // The whole mapping: advice on a part of it would split it, and a
      // split mapping can no longer be remapped as one.
      if (bytes >= HUGE_BYTES) ::madvise(p, bytes, MADV_HUGEPAGE);
#endif
    } else if (data_ && mapped(capacity_)) {
      p = std::malloc(bytes);
      if (!p) throw std::bad_alloc();
      std::memcpy(p, data_, std::min(size_, cap) * sizeof(T));
      release(data_, capacity_);
    } else
#endif
    {
      p = std::realloc(data_, bytes);
      if (!p) throw std::bad_alloc();
    }
    data_ = static_cast<T*>(p);
    capacity_ = cap;
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace korv
