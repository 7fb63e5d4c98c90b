// Listings of a stored DES for reading and printing: the plain-text listing
// of a TDS or ADS (.PDS) and of control data (.PDT), and the same as
// PostScript documents (.PSS, .PST) for an 8.5 x 11 inch portrait sheet, 80
// columns by 66 lines a page, each page headed by the name, the date and
// the page number.  FE and FA (formats/ui) file them; nothing here draws on
// the screen.
//
// Every function returns the file's bytes.  Lines end in LF; dates are
// written in the C locale.  The PostScript follows the document structuring
// conventions (one %%Page comment per page, the page count in the trailer),
// so that viewers and printers can page it; a name inside a PostScript
// string has its parentheses and backslashes escaped.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "model/des.h"

namespace korv {

enum class listing_kind { tds, ads };

// True when a TDS listing carries the state and timer section: the DES has
// states and state 0 has timers.  Without it FE tells the user "No timer
// and state information available !".
bool has_timer_info(const des& d);

// The text listing of a TDS or ADS.
std::string write_pds(std::string_view name, const des& d, listing_kind k);
// The text listing of control data (kind -1; the vocal output of a record
// counts the forced events at the end of its list).
std::string write_pdt(std::string_view name, const des& data);

// The PostScript listings; `when` is the date shown in every page header.
std::string write_pss(std::string_view name, const des& d, listing_kind k, const std::tm& when);
std::string write_pst(std::string_view name, const des& data, const std::tm& when);

// The fixed first part of every PostScript listing, up to and including the
// document setup's "/docsave save def" and "startdoc".
std::string write_ps_prolog(const std::tm& when);

// "Fri Dec 25 01:26:18 2026": the date of the page headers (C locale).
std::string listing_date(const std::tm& when);
// `text` as it may stand inside a PostScript string: "(", ")" and "\"
// preceded by a backslash.
std::string ps_escape(std::string_view text);

// The number of pages of a PostScript listing (its %%Page comments).
int ps_page_count(std::string_view ps);

}  // namespace korv
