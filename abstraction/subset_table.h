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
#include <utility>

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

// Slot of the flat subset table: the high half of the subset's hash beside
// where its run lies, eight bytes, so that the table stays small and a
// probe compares members only when the stored half agrees.
struct subset_slot {
  uint32_t tag;  // high half of the hash
  uint32_t at;   // its run in the arena; EMPTY = none
  static constexpr uint32_t EMPTY = UINT32_MAX;
};

// The subsets found so far as runs in one arena, each its length and its
// number followed by its sorted members, found again through an
// open-addressing table of hash tags.
struct flat_subsets {
  flat_array<int32_t> arena;
  flat_array<uint32_t> start;  // subset k: its run at arena[start[k]]
  flat_array<subset_slot> slots;
  size_t mask = 0;

  int32_t count() const { return int32_t(start.size()); }
  std::span<const int32_t> members(int32_t k) const {
    const int32_t* run = arena.data() + start[size_t(k)];
    return {run + 2, size_t(run[0])};
  }

  // Doubles the table; a run's hash is found again from its members.
  void grow() {
    const size_t cap = slots.empty() ? 1024 : slots.size() * 2;
    slots.assign(cap, subset_slot{0, subset_slot::EMPTY});
    mask = cap - 1;
    for (int32_t k = 0; k < count(); ++k) {
      const int32_t* run = arena.data() + start[size_t(k)];
      const uint64_t h = hash_members(run + 2, size_t(run[0]));
      size_t s = size_t(h) & mask;
      while (slots[s].at != subset_slot::EMPTY) s = (s + 1) & mask;
      slots[s] = {uint32_t(h >> 32), start[size_t(k)]};
    }
  }

  void prefetch(uint64_t h) const {
    if (!slots.empty()) prefetch_line(&slots[size_t(h) & mask]);
  }
  // Once the slot is near: asks for the members of the subset it names.
  void prefetch_members(uint64_t h) const {
    if (slots.empty()) return;
    const subset_slot& sl = slots[size_t(h) & mask];
    if (sl.at != subset_slot::EMPTY && sl.tag == uint32_t(h >> 32))
      prefetch_line(arena.data() + sl.at);
  }

  int32_t find_or_add(const int32_t* m, size_t len, bool& added) {
    return find_or_add(m, len, hash_members(m, len), added);
  }
  int32_t find_or_add(const int32_t* m, size_t len, uint64_t h, bool& added) {
    // Three quarters full at most: with hash tags stored a probe rarely
    // reads members in vain.
    if (size_t(count()) * 4 >= slots.size() * 3) grow();
    const uint32_t tag = uint32_t(h >> 32);
    size_t s = size_t(h) & mask;
    for (; slots[s].at != subset_slot::EMPTY; s = (s + 1) & mask) {
      if (slots[s].tag != tag) continue;
      const int32_t* run = arena.data() + slots[s].at;
      if (size_t(run[0]) != len) continue;
      size_t i = 0;
      while (i < len && run[i + 2] == m[i]) ++i;
      if (i == len) {
        added = false;
        return run[1];
      }
    }
    const int32_t k = count();
    const size_t at = arena.size();
    if (at + len + 2 >= subset_slot::EMPTY || len > size_t(INT32_MAX)) throw std::bad_alloc();
    slots[s] = {tag, uint32_t(at)};
    arena.push_back(int32_t(len));
    arena.push_back(k);
    arena.append(m, m + len);
    start.push_back(uint32_t(at));
    added = true;
    return k;
  }
};

}  // namespace korv
