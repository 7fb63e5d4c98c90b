// Show DAT and Show TXT: a control-data file as a paged list of supervisor
// states with the events disabled and forced there, preceded by the
// controllability verdict the file supports; and a paged viewer for the
// text files of the user directory, which opens MAKEIT.TXT at its last page.
// Neither changes anything or writes a history record.
#pragma once

#include <string>

#include "model/des.h"
#include "shell/procedure.h"

namespace korv {

// The menu procedures (TTG keys S then A, S then X).
void show_dat_dialog();
extern const procedure show_dat_procedure;
void show_txt_dialog();
extern const procedure show_txt_procedure;

// The paged list of control data already in memory, under `name`.
void show_dat_data(const des& data, const std::string& name);
// The viewer on the file at `path`, shown as `name`; false when the file
// cannot be opened (nothing is shown then).
bool show_txt_file(const std::string& path, const std::string& name);

}  // namespace korv
