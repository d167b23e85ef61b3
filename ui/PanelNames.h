// What the file panels share with the export panel: which names they hide and refuse,
// and the modal loop around FLTK's chooser that asks before replacing a file.
// Window thread only.
#pragma once

#include <functional>
#include <string>

#include "ui/FilePanel.h"

class Fl_File_Browser;
class Fl_File_Chooser;
class Fl_File_Input;
class Fl_Widget;

// Why a panel refuses the file name leaf (the whole alert text, naming it), or "" when
// it takes it: the compiler's own files and dot files are refused.
std::string PanelRefusal(const std::string& leaf);

// The chooser's file list under root (the chooser's window), or null.
Fl_File_Browser* FindFileList(Fl_Widget* root);
// The chooser's name field under root, or null.
Fl_File_Input* FindNameField(Fl_Widget* root);
// Removes from the list every entry PanelRefusal refuses (".." stays).
void PruneFileList(Fl_File_Browser* list);

// Makes chooser's window and everything in it (positions, sizes, label and text sizes,
// the list's scrollbar) scale times the size it was built at. Once per chooser: one
// already at that scale is left alone, one at another scale is brought to it. It is
// called before the chooser first shows.
void ScaleChooser(Fl_File_Chooser& chooser, float scale);

// Shows chooser modally until the user picks a name the panel takes, and returns its
// path, or "" when cancelled. A refused name alerts and returns to the chooser; in save
// mode an existing file asks "NAME exists. Replace it?" and Cancel returns to it.
// shown (may be empty) runs each time the chooser has been shown (tests drive it). In
// save mode a name typed without extension (e.g. ".xml") gets it before that question.
// The chooser comes up at DialogScale().
std::string RunPanelChooser(Fl_File_Chooser& chooser, panel_mode mode,
                            const std::function<void(Fl_File_Chooser&)>& shown, const std::string& extension = "");
