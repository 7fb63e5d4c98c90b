// Text templates: a DES written section by section as plain text, so that a
// user can write or edit a TDS (.ATS) or an ADS (.AAS) in any editor and file
// it back.  Blank templates come from Create, filled ones from an existing
// DES; the reader checks every line and reports what is wrong where.
//
// Files are plain text with LF line ends; the reader also takes CRLF and a
// last line without a line end.  Nothing here draws on the screen: the FD
// dialogs and the batch runner show or print what the reader returns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/des.h"

namespace korv {

enum class template_kind { ats, aas };

// "ATS"/"AAS", ".ATS"/".AAS", ".TDS"/".ADS".
const char* template_kind_name(template_kind k);
const char* template_extension(template_kind k);
const char* template_des_extension(template_kind k);

// The blank layout Create offers, with `name` on the name line.
std::string blank_template(std::string_view name, template_kind k);
// The layout filled in from `d`: a TDS with its forcible list (ats) or an
// ADS with its time bounds (aas).
std::string filled_template(std::string_view name, template_kind k, const des& d);

// Writes `text` to `path` (replacing the file).  False with the reason in
// `error` when the file cannot be written.
bool write_template_file(const std::string& path, std::string_view text, std::string& error);

// Message codes (index into the kind's message table).  Codes 0..28 are
// common to both kinds; from 29 on each kind has its own.
enum template_code : int {
  TPL_OK = 0,
  TPL_NO_FILE = 1,
  TPL_UNEXPECTED_END = 2,
  TPL_INTERNAL = 3,
  TPL_NO_NAME = 4,
  TPL_NAME_TOO_LONG = 5,
  TPL_NO_STATE_SIZE = 6,
  TPL_STATE_RANGE = 7,
  TPL_STATE_TOO_LARGE = 8,
  TPL_NO_MARKER_HEAD = 9,
  TPL_MARKER_RANGE = 10,
  TPL_MARKER_TOO_LARGE = 11,
  TPL_NO_VOCAL_HEAD = 12,
  TPL_VOCAL_TOO_SMALL = 13,
  TPL_VOCAL_TOO_LARGE = 14,
  TPL_NO_TRANS_HEAD = 15,
  TPL_LABEL_RANGE = 16,
  TPL_LABEL_TOO_LARGE = 17,
  TPL_BAD_STATE_NUMBER = 18,
  TPL_BAD_MARKER = 19,
  TPL_BAD_VOCAL = 20,
  TPL_BAD_TRANSITION = 21,
  TPL_EXIT_RANGE = 22,
  TPL_EXIT_TOO_LARGE = 23,
  TPL_ENTRANCE_RANGE = 24,
  TPL_ENTRANCE_TOO_LARGE = 25,
  TPL_NO_FORCIBLE_HEAD = 26,
  TPL_BAD_EVENT = 27,
  TPL_FORCIBLE_NOT_IN_LIST = 28,
  TPL_NONDET_ATS = 29,
  TPL_NO_BOUNDS_HEAD = 29,  // AAS
  TPL_BAD_BOUND = 30,
  TPL_LOWER_RANGE = 31,
  TPL_LOWER_TOO_LARGE = 32,
  TPL_UPPER_RANGE = 33,
  TPL_UPPER_TOO_LARGE = 34,
  TPL_BOUND_NOT_IN_LIST = 35,
  TPL_BOUND_EXISTS = 36,
  TPL_BOUNDS_MISSING = 37,
  TPL_NONDET_AAS = 38,
  // A line longer than a template line may be (254 characters): refused
  // rather than split, so that no entry is silently cut.
  TPL_LINE_TOO_LONG = 39,
};
constexpr int TEMPLATE_MAX_LINE = 254;
// A report on screen lists at most this many errors.
constexpr int TEMPLATE_ERRORS_SHOWN = 10;

// The message of `code` for the kind ("" for a code the kind has not).
const char* template_message(template_kind k, int code);

struct template_error {
  int code = 0;
  long line = -1;     // -1: none
  long earlier = -1;  // -1: none; only the nondeterminism error has one
};
// "  %s", "  %s at line %ld." or "  %s at lines %ld and %ld.".
std::string template_error_text(template_kind k, const template_error& e);

enum class template_mode {
  report,  // every failing check recorded, reading goes on
  batch,   // the first failing check ends the reading
};

struct template_result {
  int code = 0;  // batch: 0 or the first error's code; report: 0 or the first code
  std::vector<template_error> errors;  // report mode only
  des d;         // the DES read, complete only when ok()
  bool ok() const { return code == 0 && errors.empty(); }
};

// Reads template text already in memory.
template_result read_template_text(std::string_view text, template_kind k, template_mode mode);
// The same reader without its vector (SSE2) scan of the common transition
// lines, as machines without it read: the tests check that both agree.
template_result read_template_text_portable(std::string_view text, template_kind k,
                                            template_mode mode);
// Reads the file at `path`; a file that cannot be opened gives one error of
// code 4 without a line number (and code 4 in batch mode).
template_result read_template(const std::string& path, template_kind k, template_mode mode);

}  // namespace korv
