/*
 * Checks a name against an ordered list of rules and turns the first fault found into a short
 * text. The order matters, since one name can break several rules and just one is reported: "a b"
 * gives inner_space, not lower_case.
 */
#include "shell/names.h"

namespace korv {

name_fault name_rule(std::string_view name) {
  // An empty name is caught here too, since the search finds nothing in it; front() and back()
  // below need at least one character.
  if (name.find_first_not_of(' ') == std::string_view::npos) return name_fault::blank;
  for (char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 32 || c >= 127) return name_fault::not_typable;
  }
  if (name.size() > NAME_MAX_CHARS) return name_fault::too_long;
  if (name.front() == ' ' || name.back() == ' ') return name_fault::blank_ends;
  // Spaces at the ends have already returned, so a space found now is an inner one.
  if (name.find(' ') != std::string_view::npos) return name_fault::inner_space;
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
      name.find("..") != std::string_view::npos)
    return name_fault::path_part;
  if (name.find_first_of(",()[]=") != std::string_view::npos) return name_fault::record_syntax;
  if (name.front() == '#') return name_fault::leading_hash;
  for (char c : name)
    if (c >= 'a' && c <= 'z') return name_fault::lower_case;
  return name_fault::none;
}

const char* name_fault_reason(name_fault f) {
  switch (f) {
    case name_fault::none: return "";
    case name_fault::blank: return "no character other than a space";
    case name_fault::blank_ends: return "a space at its start or end";
    case name_fault::inner_space: return "a space inside";
    case name_fault::too_long: return "longer than 20 characters";
    case name_fault::not_typable: return "a character no prompt can type";
    case name_fault::lower_case: return "lower-case letters";
    case name_fault::leading_hash: return "begins with '#'";
    case name_fault::path_part: return "'/', '\\' or '..'";
    case name_fault::record_syntax: return "one of , ( ) [ ] =";
  }
  // Reached only by a value outside the enumeration.
  return "";
}

}  // namespace korv
