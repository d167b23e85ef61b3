// FLTK's own chooser (Fl_File_Chooser) rather than the desktop's dialog: only ours lets
// us keep the compiler's files out of the list, ask before replacing a file in our
// words, and be driven under a virtual display in tests.
#include "ui/FilePanel.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Browser_.H>
#include <FL/Fl_File_Browser.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_File_Input.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Menu_.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "presets/UserFiles.h"
#include "ui/Alert.h"
#include "ui/PanelNames.h"

namespace {

PanelResponder& Responder() {
  static PanelResponder responder;
  return responder;
}

// Runs before every redraw while a panel is up: whatever the chooser has just loaded
// (a folder opened, a rescan, a filter changed), the names it must not show are gone
// before they are drawn, and its name completion cannot offer them either.
void PruneCheck(void* data) { PruneFileList(static_cast<Fl_File_Browser*>(data)); }

}  // namespace

Fl_File_Input* FindNameField(Fl_Widget* root) {
  if (!root) return nullptr;
  if (auto* field = dynamic_cast<Fl_File_Input*>(root)) return field;
  if (Fl_Group* group = root->as_group())
    for (int i = 0; i < group->children(); ++i)
      if (Fl_File_Input* field = FindNameField(group->child(i))) return field;
  return nullptr;
}

namespace {

// The chooser selects the whole path in its name field when it shows, so a name typed
// at once would replace the folder and be taken relative to the process's current
// folder. Select only the name, or put the cursor after the folder: what the user
// types is then a name in the panel's folder.
void SelectName(Fl_File_Chooser& chooser) {
  Fl_File_Input* field = FindNameField(chooser.newButton->window());
  if (!field || !field->value()) return;
  const std::string text = field->value();
  const size_t slash = text.rfind('/');
  const int end = int(text.size());
  const int start = slash == std::string::npos ? 0 : int(slash) + 1;
  field->position(end, start);
}

// FLTK's chooser takes a name that does not start with '/' relative to the process's
// current folder: as the user types it over a selected path, every keystroke moves the
// panel to that folder and the file lands there. A name typed in the panel is the
// panel's folder's, so the name field's value is made absolute against the folder the
// panel shows before the chooser's own callback sees it. Names starting with '~' or '$'
// are left for the chooser to expand.
struct name_field_hook {
  Fl_File_Chooser* chooser = nullptr;
  Fl_Callback* original = nullptr;
  void* originalData = nullptr;
};

void NameFieldChanged(Fl_Widget* widget, void* data) {
  auto* hook = static_cast<name_field_hook*>(data);
  auto* field = static_cast<Fl_File_Input*>(widget);
  const char* value = field->value();
  const char* folder = hook->chooser->directory();
  if (value && *value && *value != '/' && *value != '~' && *value != '$' && folder && *folder) {
    std::string prefix = folder;
    if (prefix.back() != '/') prefix += '/';
    const int position = field->position() + int(prefix.size());
    const int mark = field->mark() + int(prefix.size());
    field->value((prefix + value).c_str());
    field->position(position, mark);
  }
  if (hook->original) hook->original(widget, hook->originalData);
}

}  // namespace

Fl_File_Browser* FindFileList(Fl_Widget* root) {
  if (!root) return nullptr;
  if (auto* list = dynamic_cast<Fl_File_Browser*>(root)) return list;
  if (Fl_Group* group = root->as_group())
    for (int i = 0; i < group->children(); ++i)
      if (Fl_File_Browser* list = FindFileList(group->child(i))) return list;
  return nullptr;
}

void PruneFileList(Fl_File_Browser* list) {
  if (!list) return;
  for (int i = list->size(); i >= 1; --i) {
    const char* text = list->text(i);
    std::string name = text ? text : "";
    const bool folder = !name.empty() && name.back() == '/';
    if (folder) name.pop_back();
    if (name == "..") continue;
    if (!PanelRefusal(name).empty()) list->remove(i);
  }
}

std::string PanelRefusal(const std::string& leaf) {
  if (leaf.empty()) return "";
  if (IsCompilerFile(leaf))
    return leaf + " is one of the compiler's own files in functions/; a save cannot replace it.";
  if (leaf[0] == '.') return leaf + ": names starting with a dot are kept for the program's own use.";
  return "";
}

namespace {

// A hidden box in a chooser's window that remembers the scale its widgets are at: it
// lives and dies with the chooser, so a chooser kept between showings (the export
// panel's) is scaled once, and a new chooser is never taken for an old one.
class scale_mark : public Fl_Box {
 public:
  scale_mark() : Fl_Box(0, 0, 0, 0) { hide(); }
  float scale = 1.0f;
};

scale_mark* FindScaleMark(Fl_Group* window) {
  for (int i = 0; i < window->children(); ++i)
    if (auto* mark = dynamic_cast<scale_mark*>(window->child(i))) return mark;
  return nullptr;
}

int Grown(int size, float factor) { return std::max(1, int(std::lround(float(size) * factor))); }

void ScaleTextSizes(Fl_Widget* w, float factor) {
  w->labelsize(Grown(w->labelsize(), factor));
  // Fl_File_Browser's textsize sizes its icons too, and Fl_Browser's its line heights:
  // neither setter is virtual.
  if (auto* files = dynamic_cast<Fl_File_Browser*>(w)) {
    files->textsize(Grown(files->textsize(), factor));
  } else if (auto* browser = dynamic_cast<Fl_Browser*>(w)) {
    browser->textsize(Grown(browser->textsize(), factor));
  } else if (auto* input = dynamic_cast<Fl_Input_*>(w)) {
    input->textsize(Grown(input->textsize(), factor));
  } else if (auto* menu = dynamic_cast<Fl_Menu_*>(w)) {
    menu->textsize(Grown(menu->textsize(), factor));
  }
  if (auto* browser = dynamic_cast<Fl_Browser_*>(w)) {
    const int bar = browser->scrollbar_size() ? browser->scrollbar_size() : Fl::scrollbar_size();
    browser->scrollbar_size(Grown(bar, factor));
  }
}

struct placed {
  Fl_Widget* widget;
  int x, y, w, h;
};

// Every widget under group, parents before their children, at its present geometry.
// A browser's scrollbars are its own to place (from its scrollbar size).
void Collect(Fl_Group* group, std::vector<placed>& out) {
  for (int i = 0; i < group->children(); ++i) {
    Fl_Widget* c = group->child(i);
    out.push_back({c, c->x(), c->y(), c->w(), c->h()});
    if (Fl_Group* g = c->as_group(); g && !dynamic_cast<Fl_Browser_*>(c)) Collect(g, out);
  }
}

}  // namespace

void ScaleChooser(Fl_File_Chooser& chooser, float scale) {
  Fl_Window* window = chooser.newButton->window();
  scale_mark* mark = FindScaleMark(window);
  const float from = mark ? mark->scale : 1.0f;
  if (std::fabs(scale - from) < 1e-4f) return;
  const float factor = scale / from;

  std::vector<placed> widgets;
  Collect(window, widgets);
  // A group's resize moves its children by its own rules; each child is placed after
  // its parent, so the last word is the scaled geometry. Edges are rounded rather than
  // sizes, so widgets that touched still touch.
  window->size(Grown(window->w(), factor), Grown(window->h(), factor));
  for (const placed& p : widgets) {
    const int left = int(std::lround(float(p.x) * factor)), top = int(std::lround(float(p.y) * factor));
    const int right = int(std::lround(float(p.x + p.w) * factor));
    const int bottom = int(std::lround(float(p.y + p.h) * factor));
    p.widget->resize(left, top, right - left, bottom - top);
    ScaleTextSizes(p.widget, factor);
  }
  ScaleTextSizes(window, factor);
  // Later resizes by the user start from the scaled layout, not the one built.
  window->init_sizes();
  for (const placed& p : widgets)
    if (Fl_Group* g = p.widget->as_group()) g->init_sizes();

  if (!mark) {
    mark = new scale_mark;
    window->add(mark);
  }
  mark->scale = scale;
}

std::string RunPanelChooser(Fl_File_Chooser& chooser, panel_mode mode,
                            const std::function<void(Fl_File_Chooser&)>& shown, const std::string& extension) {
  ScaleChooser(chooser, DialogScale());
  Fl_File_Browser* list = FindFileList(chooser.newButton->window());
  Fl::add_check(PruneCheck, list);
  Fl_File_Input* field = FindNameField(chooser.newButton->window());
  name_field_hook hook;
  if (field) {
    hook = {&chooser, field->callback(), field->user_data()};
    field->callback(NameFieldChanged, &hook);
  }
  std::string result;
  for (;;) {
    chooser.show();
    SelectName(chooser);
    if (shown) shown(chooser);
    while (chooser.shown()) Fl::wait();
    const char* value = chooser.value();
    if (!value || !*value) break;  // cancelled or closed
    std::string path = value;
    std::string leaf = std::filesystem::path(path).filename().string();
    if (leaf.empty()) continue;
    // "bell" is saved as "bell.xml", which the load panels and file managers know.
    const bool bare = leaf.size() < extension.size() ||
                      leaf.compare(leaf.size() - extension.size(), extension.size(), extension) != 0;
    if (mode == panel_mode::save && !extension.empty() && bare) {
      path += extension;
      leaf += extension;
    }
    if (std::string why = PanelRefusal(leaf); !why.empty()) {
      ErrorAlert(why);
      continue;  // back to the panel, the name kept for editing
    }
    std::error_code ec;
    if (mode == panel_mode::save && std::filesystem::exists(path, ec) &&
        ShowAlert("", leaf + " exists. Replace it?", {"Cancel", "Replace"}, alert_kind::warning) != 1)
      continue;
    result = path;
    break;
  }
  Fl::remove_check(PruneCheck, list);
  if (field) field->callback(hook.original, hook.originalData);
  return result;
}

std::string RunFilePanel(const panel_request& request) {
  if (PanelResponder responder = Responder()) return responder(request);
  const bool save = request.mode == panel_mode::save;
  Fl_File_Chooser chooser(request.folder.c_str(), "*", save ? Fl_File_Chooser::CREATE : Fl_File_Chooser::SINGLE,
                          request.title.c_str());
  chooser.directory(request.folder.c_str());
  chooser.preview(0);
  // Dot files are never listed, so there is nothing for this switch to show.
  chooser.showHiddenButton->value(0);
  chooser.showHiddenButton->hide();
  chooser.ok_label(save ? "Save" : "Open");
  // The name field starts as the folder with a slash (and the suggested name), so the
  // folder stays the panel's whatever the user types.
  chooser.value((std::filesystem::path(request.folder) / (save ? request.name : std::string())).string().c_str());
  return RunPanelChooser(chooser, request.mode, nullptr, request.extension);
}

void SetPanelResponder(PanelResponder responder) { Responder() = std::move(responder); }
