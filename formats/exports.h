// Graph files of a stored DES for outside graph tools, all filed as .DAV:
// DaVinci command scripts, plain (GA) and with the event labels drawn as
// text nodes (GB); a GML graph (GC); and a node-and-edge list (GD).  Pure
// writers returning the file's bytes; the export dialogs (formats/ui) file
// them.  States are taken in ascending order and each state's transitions in
// list order; k below counts the transitions from 0 in that order.
#pragma once

#include <string>

#include "model/des.h"

namespace korv {

// GA: "menu(file(new))", the node list (initial state in the tool's default
// shape unless marked, marked states as rhombi, the others as circles) and
// one unlabelled edge per transition.
std::string davinci_script(const des& d);
// GB: as GA, but transition k is a text node n + k holding its label (in
// groups of 20 nodes), joined to its source by an undirected line (edge 2k)
// and to its target by an arrow (edge 2k + 1).
std::string davinci_labelled_script(const des& d);
// GC: node ids are state numbers + 1; marked states rectangles, the initial
// state a larger oval when unmarked.
std::string gml_graph(const des& d);
// GD: "(i) () i node" per state, "(event) source target edge" per transition.
std::string node_edge_list(const des& d);

}  // namespace korv
