// The open and save panels: FLTK's own file chooser, shown modally, over the user's
// folders. Window thread only (the responder too).
#pragma once

#include <functional>
#include <string>

enum class panel_mode { open, save };

struct panel_request {
  panel_mode mode = panel_mode::open;
  std::string title;
  std::string folder;     // the folder the panel starts in (the user's folder of the kind)
  std::string name;       // save: the suggested name
  std::string extension;  // save: added to a name typed without it (".xml")
};

// Shows the panel and returns the chosen path, or "" when cancelled.
// The compiler's own files (addon.c, recent, recent.c) and dot files are never listed.
// Enter in the name field takes the name (a folder's name opens the folder instead).
// Save: a name that exists asks "NAME exists. Replace it?" ("Cancel" / "Replace");
// Cancel returns to the panel with the name kept. A name of one of the compiler's
// files or a dot file is refused (open and save alike) with an error alert naming it
// and why, and the panel comes back with the name selected.
std::string RunFilePanel(const panel_request& request);

// While a responder is set, panels are answered by it instead of being shown.
using PanelResponder = std::function<std::string(const panel_request&)>;
void SetPanelResponder(PanelResponder responder);  // empty: show panels again
