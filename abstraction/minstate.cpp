#include "abstraction/minstate.h"

#include <algorithm>

namespace korv {
namespace {

// Marker bit and vocal output: the part of `flags` a class must agree on.
constexpr uint16_t CLASS_FLAGS = uint16_t(~(REACH_BIT | COREACH_BIT));

inline uint16_t class_key(const des_state& s) { return uint16_t(s.flags & CLASS_FLAGS); }

bool targets_in_range(const std::vector<des_state>& states) {
  const int64_t n = int64_t(states.size());
  for (const des_state& s : states)
    for (const des_tran& t : s.trans)
      if (t.target < 0 || t.target >= n) return false;
  return true;
}

bool deterministic(const std::vector<des_state>& states) {
  for (const des_state& s : states)
    for (size_t i = 1; i < s.trans.size(); ++i)
      if (s.trans[i].event == s.trans[i - 1].event) return false;
  return true;
}

// A partition of the elements 0..n-1 into sets that can be refined by
// marking elements and splitting every touched set into its marked and
// unmarked parts; the smaller part gets the new set number.
struct refinable_partition {
  int32_t sets = 0;
  std::vector<int32_t> elems;  // elements grouped by set
  std::vector<int32_t> loc;    // position of an element in elems
  std::vector<int32_t> set_of;
  std::vector<int32_t> first, past;  // range of a set in elems
  std::vector<int32_t> marked;       // marked count of a set
  std::vector<int32_t> touched;      // sets with marked elements

  void init(int32_t n) {
    elems.resize(size_t(n));
    loc.resize(size_t(n));
    set_of.assign(size_t(n), 0);
    first.assign(size_t(n) + 1, 0);
    past.assign(size_t(n) + 1, 0);
    marked.assign(size_t(n) + 1, 0);
    touched.clear();
    touched.reserve(size_t(n) + 1);
    sets = 0;
  }

  // Lays out `order` as consecutive sets; `key(e)` changes exactly where a
  // new set begins.
  template <class Key>
  void group(const std::vector<int32_t>& order, Key key) {
    const int32_t n = int32_t(order.size());
    sets = 0;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t e = order[size_t(i)];
      if (i == 0 || key(e) != key(order[size_t(i) - 1])) {
        if (i > 0) past[size_t(sets) - 1] = i;
        first[size_t(sets++)] = i;
      }
      elems[size_t(i)] = e;
      loc[size_t(e)] = i;
      set_of[size_t(e)] = sets - 1;
    }
    if (n > 0) past[size_t(sets) - 1] = n;
  }

  void mark(int32_t e) {
    const int32_t s = set_of[size_t(e)];
    const int32_t i = loc[size_t(e)];
    const int32_t j = first[size_t(s)] + marked[size_t(s)];
    if (i < j) return;  // already marked
    const int32_t other = elems[size_t(j)];
    elems[size_t(i)] = other;
    loc[size_t(other)] = i;
    elems[size_t(j)] = e;
    loc[size_t(e)] = j;
    if (marked[size_t(s)]++ == 0) touched.push_back(s);
  }

  void split() {
    while (!touched.empty()) {
      const int32_t s = touched.back();
      touched.pop_back();
      const int32_t j = first[size_t(s)] + marked[size_t(s)];
      if (j == past[size_t(s)]) {
        marked[size_t(s)] = 0;
        continue;
      }
      const int32_t z = sets++;
      if (marked[size_t(s)] <= past[size_t(s)] - j) {
        first[size_t(z)] = first[size_t(s)];
        past[size_t(z)] = first[size_t(s)] = j;
      } else {
        past[size_t(z)] = past[size_t(s)];
        first[size_t(z)] = past[size_t(s)] = j;
      }
      for (int32_t i = first[size_t(z)]; i < past[size_t(z)]; ++i)
        set_of[size_t(elems[size_t(i)])] = z;
      marked[size_t(s)] = marked[size_t(z)] = 0;
    }
  }
};

// Builds the reduced DES from a classification with `classes` classes:
// every member contributes (event, class of target) to its class.
std::vector<des_state> build_reduced(const std::vector<des_state>& states,
                                     const std::vector<int32_t>& class_of, int32_t classes,
                                     bool deterministic) {
  std::vector<des_state> out(static_cast<size_t>(classes));
  std::vector<char> done(static_cast<size_t>(classes), 0);
  for (size_t i = 0; i < states.size(); ++i) {
    const int32_t k = class_of[i];
    des_state& r = out[size_t(k)];
    const des_state& s = states[i];
    if (deterministic) {
      // Equivalent members of a deterministic DES give identical lists, in
      // event order, one transition per event: the first member suffices.
      if (done[size_t(k)]) continue;
      done[size_t(k)] = 1;
      r.flags = class_key(s);
      r.trans.reserve(s.trans.size());
      for (const des_tran& t : s.trans) r.trans.push_back({class_of[size_t(t.target)], t.event});
    } else {
      r.flags = class_key(s);
      for (const des_tran& t : s.trans) tran_insert(r.trans, {class_of[size_t(t.target)], t.event});
    }
  }
  return out;
}

bool pair_insert(std::vector<state_pair>& v, state_pair p) { return sorted_insert(v, p); }
bool pair_find(const std::vector<state_pair>& v, state_pair p) { return sorted_find(v, p); }

// The pairwise classification: class_of filled, class count returned.
int32_t pairwise_classes(const std::vector<des_state>& states, std::vector<int32_t>& class_of) {
  const int32_t n = int32_t(states.size());
  class_of.resize(size_t(n));
  for (int32_t i = 0; i < n; ++i) class_of[size_t(i)] = i;
  std::vector<char> classified(static_cast<size_t>(n), 0);
  std::vector<state_pair> assumed;
  int32_t last_class = -1;
  int32_t count = n;
  for (int32_t r = 0; r < n; ++r) {
    if (classified[size_t(r)]) continue;
    class_of[size_t(r)] = ++last_class;
    classified[size_t(r)] = 1;
    const des_state& sr = states[size_t(r)];
    for (int32_t j = r + 1; j < n; ++j) {
      if (classified[size_t(j)]) continue;
      const des_state& sj = states[size_t(j)];
      if (sr.trans.size() != sj.trans.size() || class_key(sr) != class_key(sj)) continue;
      bool equivalent = sr.trans.empty();
      if (!equivalent) {
        assumed.clear();
        equivalent = states_equivalent(r, j, states, states, class_of, assumed) == 1;
      }
      if (equivalent) {
        class_of[size_t(j)] = class_of[size_t(r)];
        classified[size_t(j)] = 1;
        --count;
      }
    }
  }
  return count;
}

}  // namespace

int states_equivalent(int32_t p, int32_t q, const std::vector<des_state>& a,
                      const std::vector<des_state>& b, const std::vector<int32_t>& class_of,
                      std::vector<state_pair>& assumed) {
  // One entry per pending pair: the pair and the positions reached in its
  // two lists.  Positions are full-width: a nondeterministic state may hold
  // up to 32767 transitions.
  struct frame {
    int32_t s1, s2;
    size_t i, j;
  };
  std::vector<frame> stack;
  int32_t s1 = p, s2 = q;
  size_t i = 0, j = 0;
  int result = 0;
  for (;;) {
    // Walk the current pair until it settles or descends.
    bool descend = false;
    for (;;) {
      const des_state& x = a[size_t(s1)];
      const des_state& y = b[size_t(s2)];
      if (i >= x.trans.size()) {
        result = j >= y.trans.size() ? 1 : 0;
        break;
      }
      if (j >= y.trans.size() || x.trans[i].event != y.trans[j].event) {
        result = 0;
        break;
      }
      pair_insert(assumed, {s1, s2});
      const int32_t t1 = x.trans[i].target;
      const int32_t t2 = y.trans[j].target;
      if (t1 == t2 || class_of[size_t(t1)] == class_of[size_t(t2)] ||
          pair_find(assumed, {t1, t2})) {
        ++i;
        ++j;
        continue;
      }
      const des_state& u = a[size_t(t1)];
      const des_state& v = b[size_t(t2)];
      if (class_key(u) != class_key(v) || u.trans.size() != v.trans.size()) {
        result = 0;
        break;
      }
      stack.push_back({s1, s2, i, j});
      s1 = t1;
      s2 = t2;
      i = j = 0;
      descend = true;
      break;
    }
    if (descend) continue;
    // Unwind: a settled pair lets its parent go on; a failure ends the test.
    if (stack.empty() || result == 0) return result;
    const frame f = stack.back();
    stack.pop_back();
    s1 = f.s1;
    s2 = f.s2;
    i = f.i + 1;
    j = f.j + 1;
  }
}

int32_t refine_classes(const std::vector<des_state>& states, std::vector<int32_t>& class_of) {
  const int32_t n = int32_t(states.size());
  class_of.assign(size_t(n), 0);
  if (n == 0) return 0;

  // Transitions numbered in state order; tail, head and label of each.
  size_t m = 0;
  for (const des_state& s : states) m += s.trans.size();
  std::vector<int32_t> tail(m), head(m);
  std::vector<uint16_t> label(m);
  {
    size_t k = 0;
    for (int32_t s = 0; s < n; ++s)
      for (const des_tran& t : states[size_t(s)].trans) {
        tail[k] = s;
        head[k] = t.target;
        label[k] = t.event;
        ++k;
      }
  }

  // Initial blocks: states grouped by marker bit and vocal output.
  refinable_partition blocks;
  blocks.init(n);
  {
    std::vector<int32_t> order(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) order[size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(), [&](int32_t x, int32_t y) {
      return class_key(states[size_t(x)]) < class_key(states[size_t(y)]);
    });
    blocks.group(order, [&](int32_t e) { return class_key(states[size_t(e)]); });
  }

  // Initial cords: transitions grouped by label (counting sort).
  refinable_partition cords;
  cords.init(int32_t(m));
  if (m > 0) {
    std::vector<int32_t> start(65537, 0);
    for (size_t k = 0; k < m; ++k) ++start[size_t(label[k]) + 1];
    for (size_t e = 0; e < 65536; ++e) start[e + 1] += start[e];
    std::vector<int32_t> order(m);
    for (size_t k = 0; k < m; ++k) order[size_t(start[label[k]]++)] = int32_t(k);
    cords.group(order, [&](int32_t t) { return label[size_t(t)]; });
  }

  // Incoming transitions of every state.
  std::vector<int32_t> in_first(size_t(n) + 1, 0), in_tran(m);
  for (size_t k = 0; k < m; ++k) ++in_first[size_t(head[k]) + 1];
  for (int32_t s = 0; s < n; ++s) in_first[size_t(s) + 1] += in_first[size_t(s)];
  {
    std::vector<int32_t> pos(in_first.begin(), in_first.end() - 1);
    for (size_t k = 0; k < m; ++k) in_tran[size_t(pos[size_t(head[k])]++)] = int32_t(k);
  }

  // Each cord splits the blocks by "has a transition in the cord"; each new
  // block (the smaller half of a split) splits the cords by target.  One
  // initial block need never split cords: the others already separate it.
  int32_t b = 1, c = 0;
  while (c < cords.sets) {
    for (int32_t i = cords.first[size_t(c)]; i < cords.past[size_t(c)]; ++i)
      blocks.mark(tail[size_t(cords.elems[size_t(i)])]);
    blocks.split();
    ++c;
    while (b < blocks.sets) {
      for (int32_t i = blocks.first[size_t(b)]; i < blocks.past[size_t(b)]; ++i) {
        const int32_t s = blocks.elems[size_t(i)];
        for (int32_t k = in_first[size_t(s)]; k < in_first[size_t(s) + 1]; ++k)
          cords.mark(in_tran[size_t(k)]);
      }
      cords.split();
      ++b;
    }
  }

  // Number the classes by smallest member.
  std::vector<int32_t> number(static_cast<size_t>(blocks.sets), -1);
  int32_t classes = 0;
  for (int32_t s = 0; s < n; ++s) {
    int32_t& k = number[size_t(blocks.set_of[size_t(s)])];
    if (k < 0) k = classes++;
    class_of[size_t(s)] = k;
  }
  return classes;
}

bool minimize_des_pairwise(std::vector<des_state>& states) {
  if (states.empty() || !targets_in_range(states)) return false;
  std::vector<int32_t> class_of;
  const int32_t classes = pairwise_classes(states, class_of);
  if (classes == int32_t(states.size())) return false;
  states = build_reduced(states, class_of, classes, false);
  return true;
}

bool minimize_des(std::vector<des_state>& states) {
  // A target outside the state range cannot be classified; such a DES is
  // left as it is.
  if (states.empty() || !targets_in_range(states)) return false;
  if (!deterministic(states)) return minimize_des_pairwise(states);
  std::vector<int32_t> class_of;
  const int32_t classes = refine_classes(states, class_of);
  if (classes == int32_t(states.size())) return false;
  states = build_reduced(states, class_of, classes, true);
  return true;
}

}  // namespace korv
