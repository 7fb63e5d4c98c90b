// CE: the transition diagram of a TDS (JPEG) or an ADS (GIF) drawn by
// Graphviz's dot into the user directory.  DE: such a picture shown with an
// image viewer until the user presses Enter.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "console/console.h"
#include "formats/graphviz.h"
#include "formats/ui/output_procedures.h"
#include "shell/shell.h"

namespace korv {
namespace {

// Has dot draw a stored TDS or ADS as an image in the user directory, and opens such an image in a
// viewer. convert_to_image and display_image do the work for both kinds; the dot_kind they are
// given picks prompts, loader and extension, and the small wrappers fix that kind for the
// procedure records. image_ext is used on both sides, so an ADS goes to and is looked for under
// .GIF, a TDS under .JPG. The two dialogs share nothing but the image file, so it must exist
// before it can be displayed.
const char* image_ext(dot_kind k) { return k == dot_kind::ads ? ".GIF" : ".JPG"; }

// The DES drawn by dot as `image` + ".GIF" / ".JPG" in the user directory.
dot_result run_graphviz(dot_kind k, const des& d, const std::string& name,
                        const std::string& image) {
  // Looked up on each run; without dot the function ends here, before an image path is even built.
  const std::string dot = find_dot();
  if (dot.empty()) return {dot_status::no_dot, {}};
  std::time_t t = now();
  std::tm when{};
  localtime_r(&t, &when);
  // The callback holds references to d, name, k and when, which is sound because they all outlive
  // the run_dot call. The format name given to dot must stay in step with image_ext.
  return run_dot(
      dot, [&](int fd) { return write_dot_to(fd, d, name, k, when); },
      k == dot_kind::ads ? "gif" : "jpg", build_path(image, image_ext(k)), cfg().user_dir);
}

void convert_to_image(dot_kind k) {
  const bool ads = k == dot_kind::ads;
  const char* ext = image_ext(k);
  proc_header(ads ? "CONVERT_ADS" : "CONVERT_TDS",
              ads ? "GIF = CONVERT(ADS)" : "JPG = CONVERT(TDS)");
  std::string name;
  if (!ask_input(ads ? "Enter name of ADS ...............................  "
                     : "Enter name of TDS ...............................  ",
                 ads ? ".ADS" : ".TDS", name))
    return;
  con::cprintf("Assign new name to %s?  (y/*n)  ", name.c_str());
  // Only Y or y leads to a new name. ESC cancels, and every other key, Enter included, keeps the
  // DES name for the image.
  const int key = con::read_key();
  if (key == con::KEY_ESC) {
    proc_cancel = 1;
    return;
  }
  // Echoes printable ASCII only, since a control or function key has no character to show.
  if (key != con::KEY_ENTER && key >= 32 && key < 127) con::put_char(char(key));
  con::new_line();
  con::new_line();
  // Starts as the DES name, so that without Y the TDS X is drawn into X.JPG. The && below keeps
  // ask_output from running unless Y was pressed.
  std::string image = name;
  if ((key == 'Y' || key == 'y') &&
      !ask_output(ads ? "Enter name of GIF ...............................  "
                      : "Enter name of JPG ...............................  ",
                  ext, image))
    return;

  // The position is saved because the wait notice moves the cursor; the result messages go on from
  // here.
  const int row = con::cursor_row(), col = con::cursor_col();
  con::clear_row(22);
  con::clear_row(23);
  con::put("Processing:  Please wait... ");
  con::set_cursor(col, row);
  // Loading and drawing block the program, so the notice is pushed out before they begin.
  con::flush();
  mark_start();
  des d;
  // A DES that does not load ends the dialog here, and dot is never run.
  if (!(ads ? load_input_ads(name, d) : load_input_tds(name, d))) return;
  const dot_result r = run_graphviz(k, d, name, image);
  mark_end();
  switch (r.status) {
    case dot_status::ok:
      // Wipes everything below the saved row, the wait notice included, before the result is
      // printed: with row 10 that is rows 11 to 23.
      for (int i = row + 1; i <= 23; ++i) con::clear_row(i);
      con::set_cursor(col, row);
      con::cprintf("\n%s.DES successfully converted to %s%s", name.c_str(), image.c_str(), ext);
      for (int i = 0; i < 4; ++i) con::new_line();
      con::put("Call DE to display transition diagram.");
      break;
    case dot_status::no_image:
      con::cprintf("\nOut of Capability, %s.DES is too huge to convert!\n", name.c_str());
      break;
    case dot_status::no_format:
      con::cprintf("Conversion failure: this Graphviz cannot write %s images!",
                   ads ? "GIF" : "JPEG");
      break;
    case dot_status::cannot_start:
      con::put("Conversion failure: Graphviz's dot could not be started!");
      break;
    case dot_status::no_temp_file:
      // show_could_not_create ends with its own return prompt, so this case returns; a break would
      // ask for Enter twice. The other cases break to share the prompt after the switch.
      show_could_not_create(r.detail);
      return;
    case dot_status::no_dot:
      con::put("Conversion failure: Graphviz not found -- please install Graphviz!");
      break;
  }
  con::return_prompt();
}

void display_image(dot_kind k) {
  const bool ads = k == dot_kind::ads;
  proc_header(ads ? "DISPLAY ADS" : "DISPLAY TDS", ads ? "DISPLAY(ADS)" : "DISPLAY(TDS)");
  std::string name;
  if (!ask_input("Enter name of GIF file for display...................  ", image_ext(k), name))
    return;
  std::error_code ec;
  // Made absolute so that the path does not depend on the directory the viewer works in.
  // lexically_normal folds "." and ".." by text alone, without looking at the disk.
  const std::string image =
      std::filesystem::absolute(build_path(name, image_ext(k)), ec).lexically_normal().string();
  viewer_process viewer;
  const std::string program = find_viewer();
  if (program.empty() || !viewer.start(program, image)) {
    con::new_line();
    con::new_line();
    con::put("error happened");
    con::new_line();
    // Three failures are told apart: a program was found but did not start, KORV_VIEWER is set but
    // led to no program, or there was nothing to go by. A variable set to an empty text counts as
    // not set.
    const char* named = std::getenv("KORV_VIEWER");
    if (!program.empty())
      con::put("The viewer " + program + " could not be started.");
    else if (named && *named)
      con::put(std::string("KORV_VIEWER names no program that was found: ") + named);
    else
      con::put("No image viewer was found: set KORV_VIEWER to one (a command name or a path).");
    con::return_prompt();
    return;
  }
  // The viewer runs beside the workbench until Enter; the destructor also
  // ends it when the run ends otherwise.
  con::return_prompt();
  viewer.end();
}

void convert_tds_dialog() { convert_to_image(dot_kind::tds); }
void convert_ads_dialog() { convert_to_image(dot_kind::ads); }
void display_tds_dialog() { display_image(dot_kind::tds); }
void display_ads_dialog() { display_image(dot_kind::ads); }

}  // namespace

// A const at namespace scope is local to its file by default; the extern declaration in
// output_procedures.h is what makes this one visible to others, so that include has to stay.
const procedure convert_tds_procedure{
    .menu = menu_id::ttg, .keys = "CE", .prompts = {}, .dialog = convert_tds_dialog};
const procedure convert_ads_procedure{
    .menu = menu_id::atg, .keys = "CE", .prompts = {}, .dialog = convert_ads_dialog};
const procedure display_tds_procedure{
    .menu = menu_id::ttg, .keys = "DE", .prompts = {}, .dialog = display_tds_dialog};
const procedure display_ads_procedure{
    .menu = menu_id::atg, .keys = "DE", .prompts = {}, .dialog = display_ads_dialog};

}  // namespace korv
