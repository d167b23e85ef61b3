// The sheet on a window of the display, over a program's folder and a user's folder of
// its own: the program's holds the compiler's template and the shipped samples (and a
// default sound when a test asks), the user's is seeded from it as at a first start.
// Alerts are captured; panels are answered by the test.
#pragma once

#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Button.H>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Synth.h"
#include "markup/MXDocument.h"
#include "markup/MXFragment.h"
#include "presets/SoundFields.h"
#include "presets/UserFiles.h"
#include "sys/Folders.h"
#include "tests/support/TempDir.h"
#include "tests/support/TextFile.h"
#include "ui/Alert.h"
#include "ui/FilePanel.h"
#include "ui/KvoView.h"
#include "ui/WindowSynth.h"

// Last: X11's headers define macros (None) that other headers use as names.
#include <FL/x.H>

namespace sheettest {

using kvotest::ReadText;
using kvotest::WriteText;

namespace fs = std::filesystem;

inline std::string Resources() { return std::string(KVO_SOURCE_DIR) + "/resources"; }

inline std::string RootOf(const std::string& path) {
  MXDocument d(path.c_str());
  return d.root ? d.root->Name().String() : "";
}

class SheetFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (make test provides Xvfb)";
    fs::create_directories(app_ / "functions");
    fs::create_directories(app_ / "sounds");
    fs::create_directories(app_ / "samples");
    fs::copy_file(Resources() + "/functions/addon.c", app_ / "functions/addon.c");
    for (const auto& e : fs::directory_iterator(Resources() + "/samples"))
      if (e.path().extension() == ".wav") fs::copy_file(e.path(), app_ / ("samples/" + e.path().filename().string()));
    SetAppDirectory(app_.Path());
    SetUserDirectory(user_.Path());
    std::string error;
    ASSERT_GE(SeedUserFolder(app_.Path(), user_.Path(), &error), 0) << error;
    SetAlertResponder([this](const alert_record& r) {
      alerts_.push_back(r);
      return 0;
    });
    SetPanelResponder([this](const panel_request& r) {
      asked_.push_back(r);
      return answer_;
    });
    fl_open_display();
    Fl::lock();  // lets the compile thread wake the window, as the program does
  }
  void TearDown() override {
    Close();
    SetAlertResponder({});
    SetPanelResponder({});
    SetAppDirectory("");
    SetUserDirectory("");
  }

  // The sheet as the program starts it: built, shown, the default sound loaded (the
  // shipped one beside the program when withDefaultSound) and its compile installed.
  // At a scale the sheet and its window are that many times as large.
  void Open(bool withDefaultSound = true, float scale = 1) {
    if (withDefaultSound && !fs::exists(app_ / "sounds/default.xml"))
      fs::copy_file(Resources() + "/sounds/default.xml", app_ / "sounds/default.xml");
    const int width = int(std::lround(936 * scale)), height = int(std::lround(500 * scale));
    window_ = std::make_unique<Fl_Double_Window>(0, 0, width, height, "Kvo");
    view_ = new KvoView(0, 0, width, height, host_, scale);
    host_.SetSampleDecoder(decoder_);
    window_->end();
    window_->size(view_->SheetWidth(), height);
    view_->size(view_->SheetWidth(), height);
    window_->show();
    view_->LoadDefaultSound();
    WaitForCompile();
    Settle();
  }
  void Close() {
    if (!window_) return;
    WaitForCompile();
    window_.reset();
    view_ = nullptr;
  }
  void Settle() {
    for (int i = 0; i < 5; ++i) Fl::wait(0.01);
  }
  // Pumps the window's loop until the background compile has been delivered.
  void WaitForCompile() {
    for (int i = 0; i < 3000 && view_->CompileBusy(); ++i) Fl::wait(0.01);
    view_->DeliverCompile();
  }
  Fl_Input* F(preset_field f) { return view_->Field(f); }
  // What the sheet decodes samples with, given before Open (none: no sample loads).
  sample_decoder decoder_;
  // Types text into a field and presses Enter there, as the user does.
  void Enter(preset_field f, const std::string& text) {
    Fl_Input* input = F(f);
    ASSERT_NE(input, nullptr);
    input->take_focus();
    input->value(text.c_str());
    input->do_callback();  // what typing does: the field is marked changed
    Fl::e_keysym = FL_Enter;
    input->handle(FL_KEYBOARD);
  }
  // Runs a file command with the panel answering path ("" cancels).
  void Run(Command code, const std::string& path) {
    answer_ = path;
    Dispatch(*view_, {code});
    WaitForCompile();
  }
  std::vector<std::string> FieldTexts() {
    std::vector<std::string> texts;
    for (int f = 0; f < kPresetFieldCount; ++f) texts.push_back(F(preset_field(f))->value());
    return texts;
  }
  std::string LastAlert() const { return alerts_.empty() ? std::string("(none)") : alerts_.back().text; }

  TempDir app_, user_;
  std::vector<alert_record> alerts_;
  std::vector<panel_request> asked_;
  std::string answer_;
  Synth synth_;
  WindowSynth host_{synth_};  // what the window edits
  std::unique_ptr<Fl_Double_Window> window_;
  KvoView* view_ = nullptr;
};

}  // namespace sheettest
