// Filing text templates as DES (FD in both procedure menus: one template
// with a full error report, or every template of the user directory), and
// the batch forms of the Create and ACreate records, which rebuild a DES
// from the lists its record carries.
//
// Batch records: "X = Create(X,[mark ..],[voc ..],[tran ..],[forcible ..])
// (n,m)" and "X = ACreate(X,[mark ..],[voc ..],[time bounds ..],[forcible ..],
// [tran ..])  (n,m)".  The state count comes from the counts; a record
// without counts may give it as an extra list "[states n]" (otherwise it is
// one more than the highest state the lists name).
#pragma once

#include <string>

#include "formats/templates.h"
#include "model/des.h"
#include "shell/procedure.h"

namespace korv {

extern const procedure file_template_ats_procedure;  // TTG menu FD
extern const procedure file_template_aas_procedure;  // ATG menu FD

// Stores `d` as name.TDS / name.ADS (kind 0) and appends its Create or
// ACreate record under `name`.  Status nonzero (nothing recorded) when the
// store failed, its message given; or when the record could not be
// appended, shown through `out`.
run_result file_created_des(const sink& out, const des& d, const std::string& name,
                            template_kind k);

// The batch forms of the Create and ACreate records (the rows are Create's).
run_result create_tds_batch(const batch_record& r);
run_result create_ads_batch(const batch_record& r);

}  // namespace korv
