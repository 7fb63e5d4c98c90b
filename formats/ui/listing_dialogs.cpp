// FE and FA: a DES or its control data filed as a template, a text listing
// or a PostScript listing.
#include <string>

#include "console/console.h"
#include "formats/listings.h"
#include "formats/templates.h"
#include "formats/ui/output_procedures.h"
#include "model/text_file.h"
#include "shell/shell.h"

namespace korv {
namespace {

// Files a stored TDS, ADS or DAT as a template, a text listing or a PostScript listing. The
// dialogs follow one path: ask for the input, load it, turn away the wrong kind, ask for the form
// and the output name, build the whole output as a string and hand it to file_listing, which
// writes it and reports. Giving up at a question ends the dialog before anything is written.
// local_now supplies the time for the PostScript forms alone.
std::tm local_now() {
  std::time_t t = now();
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// A file of the other kind: a cleared screen with the two lines.
void refuse_file(const char* first, const char* second) {
  con::clear_screen();
  con::put(first);
  con::new_line();
  con::put(second);
  con::return_prompt();
}

// The form question: one key, ESC cancels; the key is echoed.
bool ask_form(const char* question, int& key) {
  con::put(question);
  key = con::read_key();
  // ESC both sets the shared proc_cancel and returns false, on which the callers leave at once.
  if (key == con::KEY_ESC) {
    proc_cancel = 1;
    return false;
  }
  // A key outside printable ASCII is not echoed but still counts as an answer; the callers then
  // take their default form.
  if (key >= 32 && key < 127) con::put_char(char(key));
  con::new_line();
  con::new_line();
  return true;
}

// Writes the listing and tells where it went.
void file_listing(const std::string& in_name, const char* in_ext, const std::string& out_name,
                  const char* out_ext, const std::string& bytes) {
  const std::string path = build_path(out_name, out_ext);
  std::string error;
  // On failure show_could_not_create gives the message and the prompt, so returning here keeps the
  // "has been copied" line for files that were really written.
  if (!write_text_file(path, bytes, error)) {
    show_could_not_create(path);
    return;
  }
  // The same line that show_could_not_create uses, so success and failure appear in one place.
  con::goto_xy(1, 23);
  con::clear_to_eol();
  con::cprintf("%s%s has been copied to %s%s", in_name.c_str(), in_ext, out_name.c_str(), out_ext);
  con::return_prompt();
}

void file_des_listing(listing_kind k) {
  const bool tds = k == listing_kind::tds;
  const char* in_ext = tds ? ".TDS" : ".ADS";
  proc_header("FILE", tds ? "FILE(TDS)" : "FILE(ADS)");
  std::string name;
  if (!ask_input(tds ? "Enter name of TDS ....  " : "Enter name of ADS ....  ", in_ext, name))
    return;
  des d;
  // A file of the other kind gets this dialog's own refusal below.
  if (!(tds ? load_input_tds(name, d, 0, true) : load_input_ads(name, d, 0, true))) return;
  // A successful load does not prove the kind: control data gets through with kind -1, so this
  // test must stay between the load and the form question.
  if (d.kind == -1) {
    refuse_file("This is a DAT file.", "Use file DAT command.");
    return;
  }
  int key = 0;
  if (!ask_form(tds ? "File as ATS (.ATS) or ASCII Text (.PDS) or Postscript (.PSS)?  (*A/T/P) "
                    : "File as AAS (.AAS) or ASCII Text (.PDS) or Postscript (.PSS)?  (*A/T/P) ",
                key))
    return;
  const char* ext;
  const char* prompt;
  // P and T are tested in both cases; any other key, Enter included, falls to the starred default.
  // For a TDS, "x" therefore gives an .ATS template.
  if (key == 'P' || key == 'p') {
    ext = ".PSS";
    prompt = "Enter the Postcript file name ....  ";
  } else if (key == 'T' || key == 't') {
    ext = ".PDS";
    prompt = "Enter ASCII text file name ....  ";
  } else {
    ext = tds ? ".ATS" : ".AAS";
    prompt = tds ? "Enter the ATS file name ....  " : "Enter the AAS file name ....  ";
  }
  std::string out;
  if (!ask_output(prompt, ext, out)) return;
  std::string bytes;
  // The chosen form is read back from the extension. .PSS has P and S, .PDS has only the P, and
  // .ATS and .AAS begin with A. The order matters, because .PSS would pass the second test too.
  if (ext[1] == 'P' && ext[2] == 'S') {
    bytes = write_pss(name, d, k, local_now());
  } else if (ext[1] == 'P') {
    bytes = write_pds(name, d, k);
    // Only a notice: the .PDS is written all the same.
    if (tds && !has_timer_info(d)) {
      con::put("No timer and state information available !");
      con::new_line();
      con::new_line();
    }
  } else {
    bytes = filled_template(name, tds ? template_kind::ats : template_kind::aas, d);
  }
  file_listing(name, in_ext, out, ext, bytes);
}

void file_tds_listing_dialog() { file_des_listing(listing_kind::tds); }
void file_ads_listing_dialog() { file_des_listing(listing_kind::ads); }

// The counterpart of file_des_listing for control data: it asks the loader for kind -1 and refuses
// anything else. There are just two forms, so every key but P and ESC, T among them, gives the
// .PDT text.
void file_dat_listing() {
  proc_header("FILE", "FILE(DAT)");
  std::string name;
  if (!ask_input("Enter name of DAT ....  ", ".DAT", name)) return;
  des d;
  if (!load_input_tds(name, d, -1, true)) return;
  if (d.kind != -1) {
    refuse_file("This is a TDS file.", "Use file TDS command.");
    return;
  }
  int key = 0;
  if (!ask_form("File as ASCII text (.PDT) or Postscript (.PST)?  (*A/P) ", key)) return;
  const bool ps = key == 'P' || key == 'p';
  const char* ext = ps ? ".PST" : ".PDT";
  std::string out;
  if (!ask_output(ps ? "Enter the Postcript file name ....  " : "Enter ASCII text file name ....  ",
                  ext, out))
    return;
  file_listing(name, ".DAT", out, ext, ps ? write_pst(name, d, local_now()) : write_pdt(name, d));
}

}  // namespace

// Kept outside the unnamed namespace because the image dialogs call it too. It waits at the return
// prompt itself, so a caller should return afterwards without prompting again.
void show_could_not_create(const std::string& path) {
  con::goto_xy(1, 23);
  con::clear_to_eol();
  con::cprintf("Could not create file: %s", path.c_str());
  con::return_prompt();
}

// As with the other procedure records, the extern declaration in the header gives this const its
// external linkage.
const procedure file_tds_listing_procedure{
    .menu = menu_id::ttg, .keys = "FE", .prompts = {}, .dialog = file_tds_listing_dialog};
const procedure file_ads_listing_procedure{
    .menu = menu_id::atg, .keys = "FE", .prompts = {}, .dialog = file_ads_listing_dialog};
const procedure file_dat_listing_procedure{
    .menu = menu_id::ttg, .keys = "FA", .prompts = {}, .dialog = file_dat_listing};

}  // namespace korv
