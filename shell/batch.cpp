// Batch runs of history records.
#include "shell/batch.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <sys/stat.h>

#include "model/io_desff.h"
#include "model/safe_file.h"
#include "shell/menus.h"
#include "shell/procedure.h"
#include "shell/shell.h"

namespace korv {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Splits at commas that stand outside brackets and parentheses.
std::vector<std::string> split_top(std::string_view s) {
  std::vector<std::string> out;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '[' || c == '(') ++depth;
    else if (c == ']' || c == ')') --depth;
    else if (c == ',' && depth == 0) {
      out.emplace_back(trim(s.substr(start, i - start)));
      start = i + 1;
    }
  }
  std::string_view last = trim(s.substr(start));
  if (!last.empty() || !out.empty()) out.emplace_back(last);
  return out;
}

// The text behind the argument list and counts of a written record, its
// computing-time line left out.
std::string tail_of(const std::string& written) {
  std::string line;
  size_t pos = 0;
  while (pos < written.size()) {
    size_t nl = written.find('\n', pos);
    std::string_view l(written.data() + pos,
                       (nl == std::string::npos ? written.size() : nl) - pos);
    pos = nl == std::string::npos ? written.size() : nl + 1;
    if (trim(l).rfind("Computing time =", 0) == 0) continue;
    line += l;
  }
  batch_record r;
  std::string error;
  if (!parse_record(line, r, error)) return {};
  return std::string(trim(r.tail));
}

bool same_tail(std::string_view a, std::string_view b) { return trim(a) == trim(b); }

// The left side of a written record ("" when there is none).
std::string result_of(const std::string& written) {
  const size_t eq = written.find(" = ");
  return eq == std::string::npos ? std::string() : std::string(trim(written.substr(0, eq)));
}

// Names as the dialogs take them: without regard to case.
bool same_name(std::string_view a, std::string_view b) {
  a = trim(a);
  b = trim(b);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool is_dir(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string record_head(std::string_view result, std::string_view proc,
                        const std::vector<std::string>& args) {
  std::string s(result);
  s += " = ";
  s += proc;
  s += '(';
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) s += ',';
    s += args[i];
  }
  s += ')';
  return s;
}

std::string record_text(const batch_record& r) {
  std::string s = record_head(r.result, r.proc, r.args);
  if (r.has_counts)
    s += "  (" + std::to_string(r.states) + "," + std::to_string(r.transitions) + ")";
  if (!r.tail.empty()) s += "  " + r.tail;
  return s;
}

bool parse_number(std::string_view text, int64_t& value) {
  text = trim(text);
  if (text.empty() || text.size() > 18) return false;
  size_t i = 0;
  bool neg = false;
  if (text[0] == '-') {
    neg = true;
    i = 1;
    if (text.size() == 1) return false;
  }
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  value = neg ? -v : v;
  return true;
}

std::string batch_name(std::string_view name, const char* proc) {
  std::string n(trim(name));
  // Upper-cased first, as a prompt would take it; then the rule every name
  // follows.
  for (char& c : n)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  std::string problem = n.empty() ? std::string(proc) + ": a name is empty" : name_problem(n);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s: %s\n", proc, problem.c_str());
    return {};
  }
  return n;
}

bool batch_names(const batch_record& r, size_t n, const char* proc, const char* kind,
                 std::vector<std::string>& names) {
  names.clear();
  if (r.args.size() != n) {
    static const char* const counts[] = {"no", "one", "two", "three"};
    std::fprintf(stderr, "%s takes %s %s name%s\n", proc, n < 4 ? counts[n] : "more", kind,
                 n == 1 ? "" : "s");
    return false;
  }
  for (size_t i = 0; i <= n; ++i) {
    names.push_back(batch_name(i < n ? std::string_view(r.args[i]) : std::string_view(r.result),
                               proc));
    if (names.back().empty()) return false;
  }
  return true;
}

bool parse_list(std::string_view arg, std::string& tag, std::vector<std::string>& items) {
  arg = trim(arg);
  tag.clear();
  items.clear();
  if (arg.size() < 2 || arg.front() != '[' || arg.back() != ']') return false;
  std::string_view inner = arg.substr(1, arg.size() - 2);
  // A leading word (letters and spaces before the first digit, '-', '[' or '*')
  // is the list's tag: "mark", "time bounds".
  size_t i = 0;
  while (i < inner.size() && !(inner[i] >= '0' && inner[i] <= '9') && inner[i] != '-' &&
         inner[i] != '[' && inner[i] != '*')
    ++i;
  tag = std::string(trim(inner.substr(0, i)));
  std::string_view rest = trim(inner.substr(i));
  if (!rest.empty()) items = split_top(rest);
  return true;
}

bool parse_record(std::string_view text, batch_record& out, std::string& error) {
  out = batch_record{};
  out.text = std::string(text);
  std::string_view s = trim(text);
  size_t eq = s.find(" = ");
  if (eq == std::string_view::npos) {
    error = "not a record (no \" = \")";
    return false;
  }
  out.result = std::string(trim(s.substr(0, eq)));
  std::string_view rest = trim(s.substr(eq + 3));
  size_t open = rest.find('(');
  if (out.result.empty() || open == std::string_view::npos || open == 0) {
    error = "not a record (expected RESULT = Procedure(arguments))";
    return false;
  }
  out.proc = std::string(trim(rest.substr(0, open)));
  int depth = 0;
  size_t close = std::string_view::npos;
  for (size_t i = open; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '(' || c == '[') ++depth;
    else if (c == ')' || c == ']') {
      if (--depth == 0) {
        close = i;
        break;
      }
    }
  }
  if (close == std::string_view::npos || rest[close] != ')') {
    error = "unbalanced brackets in the argument list";
    return false;
  }
  out.args = split_top(rest.substr(open + 1, close - open - 1));
  std::string_view tail = trim(rest.substr(close + 1));
  if (!tail.empty() && tail.front() != '(') {
    out.tail = std::string(tail);
    tail = {};
  }
  if (!tail.empty()) {
    // "(states,transitions)", possibly followed by more text
    size_t end = tail.find(')');
    if (end != std::string_view::npos && end + 1 < tail.size()) {
      out.tail = std::string(trim(tail.substr(end + 1)));
      tail = tail.substr(0, end + 1);
    }
    if (tail.front() != '(' || tail.back() != ')') {
      error = "unexpected text after the argument list: " + std::string(tail);
      return false;
    }
    auto parts = split_top(tail.substr(1, tail.size() - 2));
    if (parts.size() != 2 || !parse_number(parts[0], out.states) ||
        !parse_number(parts[1], out.transitions)) {
      error = "bad counts " + std::string(tail);
      return false;
    }
    out.has_counts = true;
  }
  return true;
}

std::vector<std::string> split_records(std::string_view script) {
  std::vector<std::string> records;
  size_t indent = 0;
  bool open = false;  // a blank line ends a record: nothing continues it
  size_t pos = 0;
  while (pos <= script.size()) {
    size_t nl = script.find('\n', pos);
    std::string_view line =
        script.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? script.size() + 1 : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view t = trim(line);
    if (t.empty()) {
      open = false;
      continue;
    }
    if (t.rfind("Computing time =", 0) == 0 || t.front() == '#') continue;
    if (!open || (line.front() != ' ' && line.front() != '\t')) {
      // An indented line that continues nothing stands as a record of its
      // own, so that the runner reports it rather than dropping it.
      records.emplace_back(line);
      size_t eq = line.find(" = ");
      indent = eq == std::string_view::npos ? 0 : eq + 3;
      open = true;
    } else {
      // A wrapped line continues exactly where the record broke: drop the
      // indent the wrapping added, nothing more.
      size_t drop = 0;
      while (drop < indent && drop < line.size() && line[drop] == ' ') ++drop;
      records.back() += line.substr(drop);
    }
  }
  return records;
}

// Control characters would upset the terminal the echo lands on.
std::string record_excerpt(std::string_view text) {
  constexpr size_t MAX = 200;
  std::string out(text.substr(0, MAX));
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  if (text.size() > MAX) out += "...";
  return out;
}

namespace {

enum class record_run { ok, failed, bad_record };

// One record: parsed, run, its counts, verdict and tail checked against what
// the run wrote.
record_run run_one(const std::string& text, const std::vector<const procedure*>& table) {
  batch_record r;
  std::string error;
  if (!parse_record(text, r, error)) {
    std::fprintf(stderr, "korv run: %s\n", record_excerpt(error).c_str());
    return record_run::bad_record;
  }
  const procedure* entry = nullptr;
  for (const procedure* p : table)
    if (p->record && r.proc == p->record) entry = p;
  if (!entry) {
    std::fprintf(stderr, "korv run: unknown procedure \"%s\"\n", record_excerpt(r.proc).c_str());
    return record_run::bad_record;
  }
  proc_cancel = 0;
  mem_error = 0;
  const uint64_t failures_before = history_append_failures();
  run_result done = run_batch_of(*entry, r);
  mem_error = 0;
  // A run whose record did not reach the history has failed, whatever its
  // procedure made of it.
  if (done.status != 0 || history_append_failures() != failures_before) return record_run::failed;
  if (r.has_counts && done.has_counts &&
      (done.states != r.states || done.transitions != r.transitions)) {
    std::fprintf(stderr,
                 "korv run: mismatch: %s gives (%lld,%lld), the record says (%lld,%lld)\n",
                 r.result.c_str(), (long long)done.states, (long long)done.transitions,
                 (long long)r.states, (long long)r.transitions);
    return record_run::failed;
  }
  // A verdict is the record's left side: it must be what the run found.
  const std::string written_result = result_of(done.record);
  if (done.recorded && !same_name(written_result, r.result)) {
    std::fprintf(stderr, "korv run: mismatch: the run gives %s, the record says %s\n",
                 record_excerpt(written_result).c_str(), record_excerpt(r.result).c_str());
    return record_run::failed;
  }
  // What a record says behind its counts (blocked events, a verdict) must be
  // what the run found.
  const std::string written_tail = tail_of(done.record);
  if (done.recorded && !same_tail(r.tail, written_tail)) {
    std::fprintf(stderr, "korv run: mismatch: %s gives \"%s\", the record says \"%s\"\n",
                 r.result.c_str(), record_excerpt(written_tail).c_str(),
                 record_excerpt(trim(r.tail)).c_str());
    return record_run::failed;
  }
  return record_run::ok;
}

}  // namespace

// Each message names what went wrong; the record that failed is echoed once,
// by the last line, cut to its start.  Running out of memory anywhere in a
// record ends the run with the out-of-memory message.
int run_batch_records(const std::vector<std::string>& records,
                      const std::vector<const procedure*>& table) {
  int status = 0;
  for (const std::string& text : records) {
    record_run done;
    try {
      done = run_one(text, table);
    } catch (const std::bad_alloc&) {
      std::fputs("korv run: Problem too large -- out of memory!\n", stderr);
      done = record_run::failed;
    }
    mem_error = 0;
    if (done == record_run::ok) continue;
    status = done == record_run::bad_record ? 2 : 1;
    try {
      std::fprintf(stderr, "korv run: failed: %s\n", record_excerpt(text).c_str());
    } catch (const std::bad_alloc&) {
      std::fputs("korv run: failed\n", stderr);
    }
    break;
  }
  return status;
}

namespace {

int batch_command(const std::string& argv0, const std::vector<std::string>& args,
                  const procedure_table& table) {
  const char* usage =
      "usage: korv run [-C DIR] SCRIPT\n"
      "       korv run [-C DIR] -e 'RECORD'\n";
  std::string dir, script_path, record;
  bool have_record = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-C" && i + 1 < args.size()) {
      dir = args[++i];
    } else if (args[i] == "-e" && i + 1 < args.size()) {
      record = args[++i];
      have_record = true;
    } else if (!args[i].empty() && args[i][0] != '-' && script_path.empty()) {
      script_path = args[i];
    } else {
      std::fputs(usage, stderr);
      return 2;
    }
  }
  if (have_record == !script_path.empty()) {
    std::fputs(usage, stderr);
    return 2;
  }
  std::string script;
  if (!have_record) {
    std::ifstream in(script_path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "korv run: cannot read %s: %s\n", script_path.c_str(),
                   std::strerror(errno));
      return 2;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    script = ss.str();
  }
  start_up(argv0);
  if (!dir.empty()) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (!is_dir(dir)) {
      std::fprintf(stderr, "korv run: Directory %s does not exist!\n", dir.c_str());
      return 2;
    }
    cfg().user_dir_text = dir;
    cfg().user_dir = dir == "/" ? dir : dir + "/";
    // Temporaries left by a store or an append that was killed.
    remove_stale_temps(cfg().user_dir);
  }
  set_io_message_sink(nullptr);
  std::vector<std::string> records =
      have_record ? split_records(record) : split_records(script);
  script = std::string();
  if (records.empty()) {
    std::fputs("korv run: no records to run\n", stderr);
    return 2;
  }
  return run_batch_records(records, table.batch);
}

}  // namespace

// Reading and splitting a script need memory too: running out anywhere ends
// the run with the out-of-memory message, never with an abort.
int run_batch_command(const std::string& argv0, const std::vector<std::string>& args,
                      const procedure_table& table) {
  try {
    return batch_command(argv0, args, table);
  } catch (const std::bad_alloc&) {
    std::fputs("korv run: Problem too large -- out of memory!\n", stderr);
    return 1;
  }
}

}  // namespace korv
