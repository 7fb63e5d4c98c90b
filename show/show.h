// Show TDS and Show ADS: a stored DES displayed page by page as a sequence of
// views (marker states, forcible events, state and timer information, vocal
// states, event time bounds, transition table).  Nothing is changed and no
// history record is written.
//
// The views draw on the console grid only, so every page can be produced
// and checked without a terminal: `draw_header_line` and `draw_view_page`
// draw one page of one view, `show_des` runs the key-driven paging over a
// DES already in memory, and `show_tds`/`show_ads` are the menu procedures
// (name prompt, load, `show_des`).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/des.h"
#include "shell/procedure.h"

namespace korv {

enum class show_view { marker, forcible, timers, vocal, bounds, transitions };

// What is displayed: the DES, the name as the user entered it, and whether
// it is an ADS (views, their order and the key lines differ).
struct show_data {
  const des* d = nullptr;
  std::string name;
  bool ads = false;
};

// A place inside a view: the item (state or list index) and, for the
// transition table and the timer view, the index within that state's list.
struct show_pos {
  int64_t item = 0;
  int64_t sub = 0;
  friend bool operator==(const show_pos&, const show_pos&) = default;
};

// How far a page got: `next` is where the following page starts; `done`
// when the view has no items left after this page.
struct page_end {
  show_pos next;
  bool done = false;
};

// Clears the screen and writes the header line (name, state count, state
// set, initial state), then a line feed.
void draw_header_line(const show_data& s);

// The views of the sequence started by `key` ('H', 'F', 'I', 'V', 'E',
// 'T'), in order; empty when the key selects nothing for this kind.  The
// timer view is in a TDS sequence only when state 0 has timers.
std::vector<show_view> view_sequence(const show_data& s, char key);

// True when the view shows its one-line empty text instead of items.
bool view_is_empty(const show_data& s, show_view v);

// Writes the view's title and blank line (or its empty text) at the cursor.
void draw_view_title(const show_data& s, show_view v);

// Writes the view's items from `from` until the cursor row passes 20 (the
// view would pause there) or the items end.
page_end draw_view_items(const show_data& s, show_view v, show_pos from);

// One whole page as it shows after a page turn: header line, title, items
// from `from`.
page_end draw_view_page(const show_data& s, show_view v, show_pos from);

// Key-driven display of a DES already in memory; returns on Escape.
void show_des(const show_data& s);

// The menu procedures (TTG "SE" and ATG "SE").
void show_tds_dialog();
void show_ads_dialog();
extern const procedure show_tds_procedure;
extern const procedure show_ads_procedure;

}  // namespace korv
