// The subsets of states met while building a subset automaton (Project,
// the determinization behind the hierarchical procedures): each sorted
// member list stored once, numbered in the order first met, and found
// again by its hash.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>

#include "model/flat_vector.h"

namespace korv {

inline uint64_t hash_members(const int32_t* m, size_t k) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ k;
  for (size_t i = 0; i < k; ++i) {
    h ^= uint32_t(m[i]);
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  return h;
}

// Slot of the flat subset table: the subset's hash beside its number, so a
// probe compares members only when the whole hash agrees.
struct subset_slot {
  uint64_t hash;
  int32_t number;  // -1 = empty
};

// The subsets found so far as sorted runs in one arena, found again through
// an open-addressing table of stored hashes.
struct flat_subsets {
  flat_array<int32_t> arena;
  flat_array<uint32_t> start = flat_array<uint32_t>(1, 0);  // subset k: arena[start[k] .. start[k+1])
  flat_array<subset_slot> slots;
  size_t mask = 0;

  int32_t count() const { return int32_t(start.size() - 1); }
  std::span<const int32_t> members(int32_t k) const {
    return {arena.data() + start[size_t(k)], arena.data() + start[size_t(k) + 1]};
  }

  void grow() {
    const size_t cap = slots.empty() ? 1024 : slots.size() * 2;
    slots.assign(cap, subset_slot{0, -1});
    mask = cap - 1;
    for (int32_t k = 0; k < count(); ++k) {
      const auto m = members(k);
      const uint64_t h = hash_members(m.data(), m.size());
      size_t s = size_t(h) & mask;
      while (slots[s].number >= 0) s = (s + 1) & mask;
      slots[s] = {h, k};
    }
  }

  void prefetch(uint64_t h) const {
    if (!slots.empty()) prefetch_line(&slots[size_t(h) & mask]);
  }
  // Once the slot is near: asks for the members of the subset it names.
  void prefetch_members(uint64_t h) const {
    if (slots.empty()) return;
    const subset_slot& sl = slots[size_t(h) & mask];
    if (sl.number >= 0 && sl.hash == h) prefetch_line(arena.data() + start[size_t(sl.number)]);
  }

  int32_t find_or_add(const int32_t* m, size_t len, bool& added) {
    return find_or_add(m, len, hash_members(m, len), added);
  }
  int32_t find_or_add(const int32_t* m, size_t len, uint64_t h, bool& added) {
    if (size_t(count()) * 2 >= slots.size()) grow();
    size_t s = size_t(h) & mask;
    for (; slots[s].number >= 0; s = (s + 1) & mask) {
      if (slots[s].hash != h) continue;
      const auto have = members(slots[s].number);
      if (have.size() == len && std::equal(m, m + len, have.begin())) {
        added = false;
        return slots[s].number;
      }
    }
    const int32_t k = count();
    slots[s] = {h, k};
    arena.append(m, m + len);
    if (arena.size() > UINT32_MAX) throw std::bad_alloc();
    start.push_back(uint32_t(arena.size()));
    added = true;
    return k;
  }
};

}  // namespace korv
