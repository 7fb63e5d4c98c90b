// The Create and ACreate history records: a record that lists a whole DES
// (marker states, vocal states, transitions, forcible events and, for an
// ADS, time bounds) so that the history alone is enough to enter it again.
// Written by Create and by template filing; replayed by the batch runner.
// The texts are returned whole, counts and the closing "\n\n" included, for
// the shell to append wrapped with indent name length + 3.  They never carry
// a computing-time line.
#pragma once

#include <string>
#include <string_view>

#include "model/des.h"

namespace korv {

// "X = Create(X,[mark ..],[voc ..],[tran ..],[forcible ..])  (n,m)\n\n";
// empty parts are left out.
std::string create_record_tds(std::string_view name, const des& d);
// "X = ACreate(X,[mark ..],[voc ..],[time bounds ..],[forcible ..],[tran ..])  (n,m)\n\n".
std::string create_record_ads(std::string_view name, const des& d);

// The record's indent for append_wrapped.
inline int create_record_indent(std::string_view name) { return int(name.size()) + 3; }

}  // namespace korv
