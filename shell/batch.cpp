// Batch runs of history records.
#include "shell/batch.h"

#include <algorithm>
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
  std::vector<std::string> args = r.args;
  for (size_t i = 1; i < args.size() && i < r.spaced.size(); ++i)
    if (r.spaced[i]) args[i].insert(0, " ");
  std::string s = record_head(r.result, r.proc, args);
  if (r.has_counts)
    s += "  (" + std::to_string(r.states) + "," + std::to_string(r.transitions) +
         (r.count_note.empty() ? "" : ";" + r.count_note) + ")";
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
  std::string_view rest;
  if (eq == std::string_view::npos) {
    // A run that files nothing has no result: "Sanity(T1)".
    const size_t open = s.find('(');
    const bool word = open != std::string_view::npos && open > 0 &&
                      std::all_of(s.begin(), s.begin() + open, [](char c) {
                        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
                      });
    if (!word) {
      error = "not a record (no \" = \")";
      return false;
    }
    rest = s;
  } else {
    out.result = std::string(trim(s.substr(0, eq)));
    rest = trim(s.substr(eq + 3));
  }
  size_t open = rest.find('(');
  if ((eq != std::string_view::npos && out.result.empty()) || open == std::string_view::npos ||
      open == 0) {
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
  // Which arguments stand behind ", " rather than ",".
  out.spaced.assign(out.args.size(), 0);
  {
    int d = 0;
    size_t k = 0;
    for (size_t i = open + 1; i < close; ++i) {
      const char c = rest[i];
      if (c == '[' || c == '(') ++d;
      else if (c == ']' || c == ')') --d;
      else if (c == ',' && d == 0 && ++k < out.spaced.size()) out.spaced[k] = rest[i + 1] == ' ';
    }
  }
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
    if (parts.size() == 2) {
      const size_t semi = parts[1].find(';');
      if (semi != std::string::npos) {
        out.count_note = std::string(trim(std::string_view(parts[1]).substr(semi + 1)));
        parts[1].resize(semi);
      }
    }
    if (parts.size() != 2 || !parse_number(parts[0], out.states) ||
        !parse_number(parts[1], out.transitions)) {
      error = "bad counts " + std::string(tail);
      return false;
    }
    out.has_counts = true;
  }
  return true;
}

std::vector<script_record> split_script(std::string_view script) {
  std::vector<script_record> records;
  size_t indent = 0;
  bool open = false;  // a blank line ends a record: nothing continues it
  size_t pos = 0;
  int number = 0;
  while (pos <= script.size()) {
    size_t nl = script.find('\n', pos);
    std::string_view line =
        script.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? script.size() + 1 : nl + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view t = trim(line);
    if (t.empty()) {
      open = false;
      continue;
    }
    if (t.rfind("Computing time =", 0) == 0) {
      if (open) records.back().timed = true;
      continue;
    }
    if (t.front() == '#') continue;
    if (!open || (line.front() != ' ' && line.front() != '\t')) {
      // An indented line that continues nothing stands as a record of its
      // own, so that the runner reports it rather than dropping it.
      records.push_back({std::string(line), number, false});
      size_t eq = line.find(" = ");
      indent = eq == std::string_view::npos ? 0 : eq + 3;
      open = true;
    } else {
      // A wrapped line continues exactly where the record broke: drop the
      // indent the wrapping added, nothing more.
      size_t drop = 0;
      while (drop < indent && drop < line.size() && line[drop] == ' ') ++drop;
      records.back().text += line.substr(drop);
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

std::vector<std::string> split_records(std::string_view script) {
  std::vector<std::string> texts;
  for (script_record& r : split_script(script)) texts.push_back(std::move(r.text));
  return texts;
}

namespace {

// Levenshtein distance, for the spelling suggestion of an unknown name.
size_t distance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The record name the user most likely meant, or "".
std::string suggestion(std::string_view name, const std::vector<const procedure*>& table) {
  std::string best;
  size_t best_d = 3;  // farther than two edits is no suggestion
  for (const procedure* p : table) {
    if (!p->record) continue;
    const size_t d = distance(lower(name), lower(p->record));
    if (d < best_d) {
      best_d = d;
      best = p->record;
    }
  }
  return best;
}

std::string shown(std::string_view text) { return record_excerpt(text); }

}  // namespace

int run_batch_records(const std::vector<std::string>& records,
                      const std::vector<const procedure*>& table) {
  try {
    std::vector<script_record> script;
    for (size_t i = 0; i < records.size(); ++i)
      script.push_back({records[i], int(i + 1), cfg().clocking != 0});
    batch_clock clock;
    clock.mode = cfg().clocking ? batch_clock::on : batch_clock::off;
    return run_batch_script(script, table, clock);
  } catch (const std::bad_alloc&) {
    std::fputs("korv run: Problem too large -- out of memory!\n", stderr);
    return 1;
  }
}

namespace {

enum class step { next, stop_bad, stop_failed };

struct script_tally {
  size_t run = 0, verified = 0, stored = 0;
};

// One record of a script: parsed, run with its clocking, its counts,
// verdict and tail checked against what the run wrote.  `k` moves on past
// a following record the run answered too.
step run_script_record(const std::vector<script_record>& records, size_t& k,
                       const std::vector<const procedure*>& table, const batch_clock& clock,
                       script_tally& tally) {
  const script_record& sr = records[k];
  const std::string& text = sr.text;
  auto where = [&] { return "korv run: line " + std::to_string(sr.line) + ": "; };
  batch_record r, next;
  std::string error;
  if (!parse_record(text, r, error)) {
    std::fprintf(stderr, "%s%s: %s\n", where().c_str(), error.c_str(), shown(text).c_str());
    return step::stop_bad;
  }
  std::string next_error;
  if (k + 1 < records.size() && parse_record(records[k + 1].text, next, next_error))
    r.following = &next;
  const procedure* entry = nullptr;
  for (const procedure* p : table)
    if (p->record && r.proc == p->record) entry = p;
  if (!entry) {
    const std::string near = suggestion(r.proc, table);
    std::fprintf(stderr, "%sunknown procedure \"%s\"%s in: %s\n", where().c_str(),
                 shown(r.proc).c_str(),
                 near.empty() ? "" : (" (did you mean \"" + near + "\"?)").c_str(),
                 shown(text).c_str());
    return step::stop_bad;
  }
  cfg().clocking = clock.mode == batch_clock::on    ? 1
                   : clock.mode == batch_clock::off ? 0
                                                    : (sr.timed ? 1 : clock.untold);
  if (r.result.empty() && entry->files != files_kind::nothing) {
    std::fprintf(stderr, "%snot a record (no \" = \"): %s\n", where().c_str(),
                 shown(text).c_str());
    return step::stop_bad;
  }
  proc_cancel = 0;
  mem_error = 0;
  const uint64_t failures_before = history_append_failures();
  run_result done = run_batch_of(*entry, r);
  mem_error = 0;
  ++tally.run;
  // A run whose record did not reach the history has failed, whatever its
  // procedure made of it.
  if (history_append_failures() != failures_before) done.status = 1;
  if (done.status != 0) {
    std::fprintf(stderr, "%sfailed: %s\n", where().c_str(), shown(text).c_str());
    return step::stop_failed;
  }
  if (done.has_counts || done.recorded) ++tally.stored;
  // Only what the record gives is checked: its counts, and the text behind
  // them (blocked events, a verdict) when it has any.
  bool checked = false;
  if (r.has_counts && done.has_counts) {
    checked = true;
    if (done.states != r.states || done.transitions != r.transitions) {
      std::fprintf(stderr,
                   "%smismatch: %s gives (%lld,%lld), the record says (%lld,%lld); "
                   "the result was stored as computed\n",
                   where().c_str(), shown(r.result).c_str(), (long long)done.states,
                   (long long)done.transitions, (long long)r.states, (long long)r.transitions);
      return step::stop_failed;
    }
  }
  // A verdict is the record's left side: it must be what the run found.
  const std::string written_result = result_of(done.record);
  if (done.recorded && !same_name(written_result, r.result)) {
    std::fprintf(stderr, "%smismatch: the run gives %s, the record says %s\n", where().c_str(),
                 shown(written_result).c_str(), shown(r.result).c_str());
    return step::stop_failed;
  }
  const std::string written_tail = tail_of(done.record);
  if (done.recorded && !trim(r.tail).empty()) {
    checked = true;
    if (!same_tail(r.tail, written_tail)) {
      std::fprintf(stderr,
                   "%smismatch: %s gives \"%s\", the record says \"%s\"; "
                   "the result was stored as computed\n",
                   where().c_str(), shown(r.result).c_str(), shown(written_tail).c_str(),
                   shown(trim(r.tail)).c_str());
      return step::stop_failed;
    }
  }
  if (checked) ++tally.verified;
  // One run that answered the next record too (Localize's two records, the
  // second checked by the run itself).
  if (done.took_following) {
    ++k;
    ++tally.run;
    ++tally.stored;
  }
  return step::next;
}

}  // namespace

int run_batch_script(const std::vector<script_record>& records,
                     const std::vector<const procedure*>& table, const batch_clock& clock) {
  int status = 0;
  script_tally tally;
  const int clocking_before = cfg().clocking;
  for (size_t k = 0; k < records.size() && status == 0; ++k) {
    step done = step::stop_failed;
    try {
      done = run_script_record(records, k, table, clock, tally);
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "korv run: line %d: Problem too large -- out of memory!\n",
                   records[k].line);
    }
    mem_error = 0;
    if (done == step::stop_bad) status = 2;
    if (done == step::stop_failed) status = 1;
  }
  cfg().clocking = clocking_before;
  if (status == 0)
    std::printf("korv run: %zu record%s run, %zu verified, %zu stored\n", tally.run,
                tally.run == 1 ? "" : "s", tally.verified, tally.stored);
  return status;
}

namespace {

int batch_command(const std::string& argv0, const std::vector<std::string>& args,
                  const procedure_table& table) {
  const char* usage =
      "usage: korv run [-C DIR] [--clock on|off] SCRIPT\n"
      "       korv run [-C DIR] [--clock on|off] -e 'RECORD'\n";
  std::string dir, script_path, record;
  bool have_record = false;
  batch_clock clock;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--clock" && i + 1 < args.size() &&
        (args[i + 1] == "on" || args[i + 1] == "off")) {
      clock.mode = args[++i] == "on" ? batch_clock::on : batch_clock::off;
    } else if (args[i] == "-C" && i + 1 < args.size()) {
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
  // korv.ini is read, never written: its user directory only when -C names
  // none, its clocking mode for the records that cannot tell.
  read_settings(argv0, dir.empty());
  clock.untold = cfg().clocking;
  if (!dir.empty()) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (!is_dir(dir)) {
      std::fprintf(stderr, "korv run: Directory %s does not exist!\n", dir.c_str());
      return 2;
    }
    cfg().user_dir_text = dir;
    cfg().user_dir = dir == "/" ? dir : dir + "/";
  }
  // Temporaries left by a store or an append that was killed.
  remove_stale_temps(cfg().user_dir);
  set_io_message_sink(nullptr);
  std::vector<script_record> records = split_script(have_record ? record : script);
  script = std::string();
  if (records.empty()) {
    std::fputs("korv run: no records to run\n", stderr);
    return 2;
  }
  // A script tells the clocking of each record by its computing-time line;
  // an -e record without one takes the settings' mode.
  if (!have_record) clock.untold = 0;
  return run_batch_script(records, table.batch, clock);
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
