// The supremal normal sublanguage (Supnorm): for a legal language generator
// E and a plant G, both deterministic and without ticks, and a NULL list of
// events erased by the natural projection P, the largest marked language R
// inside Lm(E) and Lm(G) with R = P^-1 P(R) and Lm(G): K less every string
// whose projection is also that of a plant string outside K.  Built from the
// meet, the complement, the projection and minimization.
#pragma once

#include <cstdint>
#include <vector>

#include "model/des.h"
#include "model/flat_graph.h"

namespace korv {

// The result, trimmed, reached and minimized; its forcible list is E's,
// less the events on none of its transitions; kind 0.  Both complements are
// taken over all events of the plant (those of K or N added), so plant
// strings that leave K through an event K never uses count too.
des supnorm_des(const des& legal, const des& plant, const std::vector<uint16_t>& null_list);
// The same from flat inputs, which are only read.
des supnorm_des(const flat_graph& legal, const flat_graph& plant,
                const std::vector<uint16_t>& null_list);

}  // namespace korv
