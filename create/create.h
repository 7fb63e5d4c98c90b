// Create TDS and Create ADS, the procedures behind key 0 of the TTG and ATG
// menus.  A new DES comes into the user directory in one of three ways:
// typed in with the entry dialogs (option 1), as a blank text template
// written for the user to complete in an editor and file with FD (option
// 2), or, for a TDS only, imported from an untimed .DES file (option 3, not
// offered on the screen).  Typed DES are recorded in MAKEIT.TXT with the
// Create / ACreate record; templates and imports write no record.
#pragma once

#include "shell/procedure.h"

namespace korv {

// TTG key 0 and ATG key 0; their batch forms rebuild a DES from its record.
extern const procedure create_tds_procedure;
extern const procedure create_ads_procedure;

}  // namespace korv
