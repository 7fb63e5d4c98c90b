// Transition diagrams as pictures: the DOT text of a TDS or ADS, and the
// outside programs that turn it into an image (Graphviz's dot) and show the
// image (an image viewer).  Nothing here draws on the screen; CE and DE
// (formats/ui) show what these report.
//
// Outside programs are started with fork and exec on an argument vector,
// never through a shell, with absolute paths.  They never get the terminal:
// their standard input and output are /dev/null, dot's messages are
// collected in a pipe (the viewer's go to /dev/null), and the viewer runs in
// a session of its own, without a controlling terminal.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "model/des.h"

namespace korv {

enum class dot_kind { ads, tds };  // GIF / "ATG of TDES" and JPEG / "TTG of TDES"

// The DOT text of `d` named `name`, dated `when` in the graph label.  Edges
// carry the event ("tick" for event 0 of a TDS) and, when the target has a
// vocal output from 1 to 999, "/" and that output.  Quotes and backslashes
// of the name are escaped.
std::string write_dot(const des& d, std::string_view name, dot_kind k, const std::tm& when);
// The same text written to the open file `fd` piece by piece, without
// holding it whole; false when a write failed.
bool write_dot_to(int fd, const des& d, std::string_view name, dot_kind k, const std::tm& when);
// `text` as it may stand inside a DOT string.
std::string dot_escape(std::string_view text);

// --- finding programs ---------------------------------------------------------
// The absolute path of an executable `name`: a name with a '/' is taken as a
// path (made absolute); otherwise it is looked up on PATH.  "" when none.
std::string find_program(std::string_view name);
// dot in the GRAPHVIZ folder under the current directory, else on PATH.
std::string find_dot();

// --- running dot --------------------------------------------------------------
enum class dot_status {
  ok,
  no_dot,         // no dot to be found
  no_temp_file,   // the DOT text or the image could not be written
  cannot_start,   // dot did not start
  no_format,      // dot cannot write images of the format asked for
  no_image,       // dot ran but left no image (typically a graph too large)
};
struct dot_result {
  dot_status status = dot_status::ok;
  std::string detail;  // the file that could not be written, or dot's messages
};

// Has `write_text` write the DOT text to a unique temporary file (removed
// on every way out; false from it means the file could not be written),
// runs `dot -T<format> -o <image> <file>` in `work_dir` and, when dot ended
// well and left an image, puts it in place of `image_path` by a rename, so
// that a failed conversion leaves an existing image alone.  `format` is
// "gif" or "jpg".
dot_result run_dot(const std::string& dot_program, const std::function<bool(int fd)>& write_text,
                   std::string_view format, const std::string& image_path,
                   const std::string& work_dir);

// --- showing an image ---------------------------------------------------------
// The viewer command: $KORV_VIEWER (a command name or a path) when set;
// otherwise, when there is a display (DISPLAY or WAYLAND_DISPLAY), the
// first image viewer on PATH that stays until it is ended, else xdg-open.
// "" when there is none, or no display.
std::string find_viewer();

// A started viewer; ended (and waited for) by end() or the destructor.
class viewer_process {
 public:
  viewer_process() = default;
  viewer_process(const viewer_process&) = delete;
  viewer_process& operator=(const viewer_process&) = delete;
  viewer_process(viewer_process&& o) noexcept : pid_(o.pid_) { o.pid_ = -1; }
  ~viewer_process() { end(); }

  // Starts `program` with `image` (an absolute path) as its one argument.
  // False when it could not be started.
  bool start(const std::string& program, const std::string& image);
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Ends the viewer if it still runs, and reaps it.
  void end() noexcept;

 private:
  pid_t pid_ = -1;
};

}  // namespace korv
