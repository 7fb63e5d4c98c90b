// The one rule for the names of DES and templates, wherever a name comes in:
// typed at a prompt, taken from a template's file name (FD option 2) or read
// from a history record.  A name that passes can be typed at every prompt and
// reads back from the record that names it.
#pragma once

#include <string_view>

namespace korv {

enum class name_fault {
  none,
  blank,          // empty, or spaces only
  blank_ends,     // a space at its start or end (a record would drop it)
  inner_space,    // a space inside (it would split the name in records and commands)
  too_long,       // more than 20 characters
  not_typable,    // a control character, DEL, a byte above 127 (NUL included)
  lower_case,     // a prompt turns letters to upper case
  leading_hash,   // a record starting with '#' is a comment
  path_part,      // '/', '\' or ".."
  record_syntax,  // ',', '(', ')', '[', ']' or '='
};

inline constexpr size_t NAME_MAX_CHARS = 20;

// The first fault of `name` as it would be stored (already upper-cased where
// the caller upper-cases).
name_fault name_rule(std::string_view name);
// A short reason: "lower-case letters", "begins with '#'", ...
const char* name_fault_reason(name_fault f);

}  // namespace korv
