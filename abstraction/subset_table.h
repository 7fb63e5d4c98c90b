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

// Slot of the flat subset table: the subset's hash beside its number and
// where its run lies, so a probe compares members only when the whole hash
// agrees, and reaches them in one step.
struct subset_slot {
  uint64_t hash;
  int32_t number;  // -1 = empty
  uint32_t at;     // its run in the arena
};

// The subsets found so far as runs in one arena, each its length followed
// by its sorted members, found again through an open-addressing table of
// stored hashes.
struct flat_subsets {
  flat_array<int32_t> arena;
  flat_array<uint32_t> start;  // subset k: its run at arena[start[k]]
  flat_array<subset_slot> slots;
  size_t mask = 0;

  int32_t count() const { return int32_t(start.size()); }
  std::span<const int32_t> members(int32_t k) const {
    const int32_t* run = arena.data() + start[size_t(k)];
    return {run + 1, size_t(run[0])};
  }
  // Asks for the run of subset k (numbers ahead of those met are ignored).
  void prefetch_subset(int32_t k) const {
    if (k < count()) __builtin_prefetch(arena.data() + start[size_t(k)]);
  }

  // Doubles the table; the stored hashes spare reading the members again.
  void grow() {
    const size_t cap = slots.empty() ? 1024 : slots.size() * 2;
    flat_array<subset_slot> old(cap, subset_slot{0, -1, 0});
    std::swap(old, slots);
    mask = cap - 1;
    for (const subset_slot& sl : old) {
      if (sl.number < 0) continue;
      size_t s = size_t(sl.hash) & mask;
      while (slots[s].number >= 0) s = (s + 1) & mask;
      slots[s] = sl;
    }
  }

  void prefetch(uint64_t h) const {
    if (!slots.empty()) __builtin_prefetch(&slots[size_t(h) & mask]);
  }
  // Once the slot is near: asks for the members of the subset it names.
  void prefetch_members(uint64_t h) const {
    if (slots.empty()) return;
    const subset_slot& sl = slots[size_t(h) & mask];
    if (sl.number >= 0 && sl.hash == h) __builtin_prefetch(arena.data() + sl.at);
  }

  int32_t find_or_add(const int32_t* m, size_t len, bool& added) {
    return find_or_add(m, len, hash_members(m, len), added);
  }
  int32_t find_or_add(const int32_t* m, size_t len, uint64_t h, bool& added) {
    // Three quarters full at most: the table is the largest array of the
    // construction, and with whole hashes stored a probe rarely reads members.
    if (size_t(count()) * 4 >= slots.size() * 3) grow();
    size_t s = size_t(h) & mask;
    for (; slots[s].number >= 0; s = (s + 1) & mask) {
      if (slots[s].hash != h) continue;
      const int32_t* run = arena.data() + slots[s].at;
      if (size_t(run[0]) != len) continue;
      size_t i = 0;
      while (i < len && run[i + 1] == m[i]) ++i;
      if (i == len) {
        added = false;
        return slots[s].number;
      }
    }
    const int32_t k = count();
    const size_t at = arena.size();
    if (at + len + 1 > UINT32_MAX || len > size_t(INT32_MAX)) throw std::bad_alloc();
    slots[s] = {h, k, uint32_t(at)};
    arena.push_back(int32_t(len));
    arena.append(m, m + len);
    start.push_back(uint32_t(at));
    added = true;
    return k;
  }
};

}  // namespace korv
