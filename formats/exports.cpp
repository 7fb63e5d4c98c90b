/*
 * Turns a DES into the text of a graph in one of four formats, built in memory and returned whole.
 * Each writer lists the nodes before the edges and derives node ids from state numbers, so both
 * passes must use the same numbering. The two DaVinci writers share node_list and edge; the
 * labelled one adds a node for each transition.
 */
#include "formats/exports.h"

#include "formats/text_buf.h"

namespace korv {
namespace {

using fmt::text_buf;

// A starting size for the buffer: 3 states and 5 transitions at 64 and 56 bytes give 256 + 192 +
// 280 = 728.
size_t reserve_for(const des& d, size_t per_state, size_t per_tran) {
  return 256 + d.states.size() * per_state + size_t(transition_count(d)) * per_tran;
}

void node_list(text_buf& o, const des& d) {
  if (d.states.empty()) return;
  o.str("graph(update([");
  for (size_t i = 0; i < d.states.size(); ++i) {
    if (i > 0) o.ch(',');
    const bool marked = is_marked(d.states[i]);
    o.str("new_node(\"");
    o.num(long(i));
    if (marked)
      o.str("\",\"\",[a(\"_GO\",\"rhombus\"),a(\"OBJECT\",\"");
    else if (i == 0)
      o.str("\",\"\",[a(\"OBJECT\",\"");
    else
      o.str("\",\"\",[a(\"_GO\",\"circle\"),a(\"OBJECT\",\"");
    o.num(long(i));
    o.str("\")])");
  }
  o.str("],[]))\n");
}

// `k` is the edge's id and has to be unique within the graph; `from` and `to` are node ids, not
// always states.
void edge(text_buf& o, long k, std::string_view attrs, long from, long to) {
  o.str("graph(update([],[new_edge(\"");
  o.num(k);
  o.str("\",\"\",[");
  o.str(attrs);
  o.str("],\"");
  o.num(from);
  o.str("\",\"");
  o.num(to);
  o.str("\")]))\n");
}

}  // namespace

std::string davinci_script(const des& d) {
  text_buf o(reserve_for(d, 64, 56));
  o.str("menu(file(new))\n");
  node_list(o, d);
  long k = 0;
  for (size_t i = 0; i < d.states.size(); ++i)
    for (const des_tran& t : d.states[i].trans) edge(o, k++, "", long(i), t.target);
  return o.take();
}

std::string davinci_labelled_script(const des& d) {
  text_buf o(reserve_for(d, 64, 200));
  o.str("menu(file(new))\n");
  // Stops here because the label group below is opened and closed even when it holds no nodes.
  if (d.states.empty()) return o.take();
  node_list(o, d);
  const long n = long(d.states.size());
  long k = 0;
  o.str("graph(update([");
  for (size_t i = 0; i < d.states.size(); ++i) {
    for (const des_tran& t : d.states[i].trans) {
      if (k % 20 != 0) o.ch(',');
      o.str("new_node(\"");
      // States use ids 0 to n - 1, so label nodes start at n. With n = 3, transition 4 becomes
      // node 7, with edges 8 and 9.
      o.num(n + k);
      o.str("\",\"\",[a(\"_GO\",\"text\"),a(\"OBJECT\",\"");
      o.num(t.event);
      o.str("\")])");
      // The 20th node closes its group and opens the next, whose first node then gets no comma.
      // After exactly 20 transitions the last group is empty.
      if (++k % 20 == 0) o.str("],[]))\ngraph(update([");
    }
  }
  o.str("],[]))\n");
  // The second pass counts afresh in the same order, which is what pairs each transition with its
  // label node.
  k = 0;
  for (size_t i = 0; i < d.states.size(); ++i) {
    for (const des_tran& t : d.states[i].trans) {
      edge(o, 2 * k, "a(\"_DIR\",\"none\")", long(i), n + k);
      edge(o, 2 * k + 1, "", n + k, t.target);
      ++k;
    }
  }
  return o.take();
}

std::string gml_graph(const des& d) {
  text_buf o(reserve_for(d, 80, 48));
  o.str("graph [\nVendor \"KORV\"\ndirected 1\n");
  for (size_t i = 0; i < d.states.size(); ++i) {
    o.str("node [\nid ");
    o.num(long(i) + 1);
    if (is_marked(d.states[i]))
      o.str("\ngraphics [\nx 10\ny 10\nw 10\nh 10\ntype \"rectangle\"\n]\n]\n");
    else if (i == 0)
      o.str("\ngraphics [\nx 10\ny 10\nw 20\nh 20\ntype \"oval\"\n]\n]\n");
    else
      o.str("\ngraphics [\nx 10\ny 10\nw 10\nh 10\ntype \"oval\"\n]\n]\n");
  }
  for (size_t i = 0; i < d.states.size(); ++i) {
    for (const des_tran& t : d.states[i].trans) {
      o.str("edge [\nsource ");
      // The same + 1 as in the node ids; changing one without the other would attach edges to the
      // wrong nodes.
      o.num(long(i) + 1);
      o.str("\ntarget ");
      o.num(long(t.target) + 1);
      o.str("\nlabel \"");
      o.num(t.event);
      o.str("\"\n]\n");
    }
  }
  o.str("]\n");
  return o.take();
}

std::string node_edge_list(const des& d) {
  text_buf o(reserve_for(d, 24, 24));
  for (size_t i = 0; i < d.states.size(); ++i) {
    o.ch('(');
    o.num(long(i));
    o.str(") () ");
    o.num(long(i));
    o.str(" node\n");
  }
  // Event 5 from state 0 to state 1 gives "(5) 0 1 edge".
  for (size_t i = 0; i < d.states.size(); ++i) {
    for (const des_tran& t : d.states[i].trans) {
      o.ch('(');
      o.num(t.event);
      o.str(") ");
      o.num(long(i));
      o.ch(' ');
      o.num(t.target);
      o.str(" edge\n");
    }
  }
  return o.take();
}

}  // namespace korv
