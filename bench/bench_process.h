// Facts of the benchmark process itself, shared by the benchmark programs.
#pragma once

#include <malloc.h>
#include <sys/resource.h>

namespace korv::bench {

// Peak resident memory of this process so far, in MB.
inline double peak_mb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_maxrss) / 1024.0;
}

// Pins the allocator, once per program: freed memory stays with the process
// instead of going back to the system between iterations, so that small
// sizes do not pay page faults that a long run would not.
inline void pin_allocator() {
  static const bool pinned = [] {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    return true;
  }();
  (void)pinned;
}

}  // namespace korv::bench
