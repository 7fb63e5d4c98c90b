/*
 * Writes a DES out as one line of history text: name and keyword, then a bracketed section for
 * each part that has entries, then the state and transition counts. The two public functions share
 * the helpers for marker states, vocal states, transitions and the closing counts, and differ in
 * section order and in where forcible events come from. A DES without states gives "X = Create(X)
 * (0,0)".
 */
#include "formats/create_records.h"

#include <cstdio>

namespace korv {
namespace {

void add_num(std::string& out, long long v) { out += std::to_string(v); }

void mark_and_voc(std::string& out, const des& d) {
  // `any` picks the section opening for the first item and a comma for later ones, and tells
  // whether a closing bracket is due. Marked states 1 and 3 give ",[mark 1,3]".
  bool any = false;
  for (size_t i = 0; i < d.states.size(); ++i) {
    if (!is_marked(d.states[i])) continue;
    out += any ? "," : ",[mark ";
    add_num(out, (long long)i);
    any = true;
  }
  if (any) out += "]";
  any = false;
  for (size_t i = 0; i < d.states.size(); ++i) {
    int v = vocal_output(d.states[i]);
    if (v <= 0) continue;
    out += any ? ",[" : ",[voc [";
    add_num(out, (long long)i);
    out += ",";
    add_num(out, v);
    out += "]";
    any = true;
  }
  if (any) out += "]";
}

// Each triple is source, event, target: event 5 from state 0 to state 1 gives ",[tran [0,5,1]]".
void trans(std::string& out, const des& d) {
  bool any = false;
  for (size_t i = 0; i < d.states.size(); ++i)
    for (const des_tran& t : d.states[i].trans) {
      out += any ? ",[" : ",[tran [";
      add_num(out, (long long)i);
      out += ",";
      add_num(out, t.event);
      out += ",";
      add_num(out, t.target);
      out += "]";
      any = true;
    }
  if (any) out += "]";
}

void close(std::string& out, const des& d) {
  out += ")  (";
  add_num(out, (long long)d.states.size());
  out += ",";
  add_num(out, (long long)transition_count(d));
  out += ")\n\n";
}

}  // namespace

std::string create_record_tds(std::string_view name, const des& d) {
  std::string out;
  out.append(name).append(" = Create(").append(name);
  mark_and_voc(out, d);
  trans(out, d);
  if (!d.forcible.empty()) {
    out += ",[forcible ";
    for (size_t i = 0; i < d.forcible.size(); ++i) {
      if (i) out += ",";
      add_num(out, d.forcible[i]);
    }
    out += "]";
  }
  close(out, d);
  return out;
}

std::string create_record_ads(std::string_view name, const des& d) {
  std::string out;
  out.append(name).append(" = ACreate(").append(name);
  mark_and_voc(out, d);
  if (!d.bounds.empty()) {
    out += ",[time bounds ";
    for (size_t i = 0; i < d.bounds.size(); ++i) {
      const time_bound& b = d.bounds[i];
      if (i) out += ",";
      out += "[";
      add_num(out, b.event);
      out += ",";
      add_num(out, b.lower);
      out += ",";
      add_num(out, b.upper);
      out += "]";
    }
    out += "]";
  }
  // For an ADS the forcible events are those flagged in the time bounds; d.forcible is not read.
  bool any = false;
  for (const time_bound& b : d.bounds) {
    if (!b.forcible) continue;
    out += any ? "," : ",[forcible ";
    add_num(out, b.event);
    any = true;
  }
  if (any) out += "]";
  trans(out, d);
  close(out, d);
  return out;
}

}  // namespace korv
