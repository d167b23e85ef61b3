// The sheet over a host that lends it nothing of a synth, as a plugin's UI has it: its
// envelope editors edit copies of its own that reach the host whole after each edit, a
// document's envelopes (and undo) reach both, and the orbit overlay paints the points
// the host gives.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/EnvData.h"
#include "engine/Synth.h"
#include "presets/LocalSynth.h"
#include "sys/Folders.h"
#include "tests/support/TempDir.h"
#include "tests/support/TextFile.h"
#include "ui/Alert.h"
#include "ui/EnvView.h"
#include "ui/KvoView.h"
#include "ui/R2RFView.h"

// Last: X11's headers define macros (None) that other headers use as names.
#include <FL/x.H>

namespace {

namespace fs = std::filesystem;

// Plays a synth of this process but shares none of its records with the sheet.
class LendingNothing : public LocalSynth {
 public:
  using LocalSynth::LocalSynth;
  EnvData* SharedEnvelope(int32_t) override { return nullptr; }
  const SampleTerrain* SharedSample() const override { return nullptr; }
  void SetEnvelope(int32_t index, const std::vector<envelope_point>& points) override {
    sent.emplace_back(index, points);
    LocalSynth::SetEnvelope(index, points);
  }
  int32_t Orbits(voice_orbit* out, int32_t capacity) override {
    int32_t n = 0;
    for (; n < capacity && n < int32_t(orbits.size()); ++n) out[n] = orbits[size_t(n)];
    return n;
  }
  std::vector<std::pair<int32_t, std::vector<envelope_point>>> sent;
  std::vector<voice_orbit> orbits;
};

std::vector<envelope_point> Points(const EnvData& e) {
  std::vector<envelope_point> points;
  for (int32_t i = 0; i < e.CountPoints(); ++i)
    points.push_back({e.PointAt(i)->t, e.PointAt(i)->val, e.PointAt(i)->fku});
  return points;
}

class SheetHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (make test provides Xvfb)";
    SetAppDirectory(app_.Path());
    SetUserDirectory(user_.Path());
    SetAlertResponder([this](const alert_record& r) {
      alerts_.push_back(r.text);
      return 0;
    });
    fl_open_display();
    Fl::lock();  // lets the host's wake-up reach the window, as the program does
    // Sounds that undo brings back compile their expression: to a flat terrain here.
    host_.SetCompiler(ImmediateCompiler([](const std::string& expression, const TerrainCompiler::terrain_install& put) {
      put(expression, &nullfunc, nullptr);
      return std::vector<std::string>();
    }));
    window_ = std::make_unique<Fl_Double_Window>(0, 0, 936, 500);
    view_ = new KvoView(0, 0, 936, 500, host_);
    window_->end();
    window_->show();
    for (int i = 0; i < 5; ++i) Fl::wait(0.01);
  }
  void TearDown() override {
    window_.reset();
    SetAlertResponder({});
    SetAppDirectory("");
    SetUserDirectory("");
  }

  TempDir app_, user_;
  std::vector<std::string> alerts_;
  Synth synth_;
  LendingNothing host_{synth_, std::string()};
  std::unique_ptr<Fl_Double_Window> window_;
  KvoView* view_ = nullptr;
};

TEST_F(SheetHostTest, EnvelopeEditsAndDocumentsReachTheHostWhole) {
  EnvView* ax = view_->EnvelopeView(2);
  ASSERT_NE(ax, nullptr);
  EXPECT_NE(&ax->Data(), &synth_.Envelope(2)) << "the sheet edits a copy of its own";

  // An edit as the editor ends a gesture: the points changed, then the notice.
  ax->Data().AddPoint(new EnvPoint{0.5f, false, 0.75f});
  ax->Data().ProduceCalcPts();
  ax->edited();
  ASSERT_EQ(host_.sent.size(), 1u);
  EXPECT_EQ(host_.sent[0].first, 2);
  EXPECT_EQ(host_.sent[0].second, Points(ax->Data()));
  EXPECT_EQ(Points(synth_.Envelope(2)), Points(ax->Data()));
  EXPECT_EQ(view_->UndoSteps(), 1u);

  // A document's envelope goes to the host and into the editor's copy.
  const std::string sound = app_ / "ay.xml";
  kvotest::WriteText(
      sound,
      "<?xml "
      "version=\"1.0\"?>\n<kvosound><kvosamplefunction><frequency>440</frequency></kvosamplefunction><ay><envdata>"
      "<envpoint t=\"0\" val=\"0.5\" fku=\"false\"/><envpoint t=\"1\" val=\"1\" fku=\"false\"/>"
      "<envpoint t=\"0.5\" val=\"0\" fku=\"true\"/></envdata></ay></kvosound>\n");
  ASSERT_TRUE(view_->LoadSoundFile(sound)) << (alerts_.empty() ? "" : alerts_.back());
  EXPECT_EQ(view_->EnvelopeView(3)->Data().CountPoints(), 3);
  EXPECT_EQ(Points(synth_.Envelope(3)), Points(view_->EnvelopeView(3)->Data()));

  // Undo puts both envelopes back, the copies and the host's alike.
  ASSERT_TRUE(view_->Undo());
  ASSERT_TRUE(view_->Undo());
  for (int i = 0; i < 5 && view_->CompileBusy(); ++i) Fl::wait(0.01);
  EXPECT_FALSE(view_->CompileBusy());
  for (int e : {2, 3}) {
    EXPECT_EQ(view_->EnvelopeView(e)->Data().CountPoints(), 1) << e;
    EXPECT_EQ(Points(synth_.Envelope(e)), Points(view_->EnvelopeView(e)->Data())) << e;
  }
  EXPECT_TRUE(alerts_.empty()) << alerts_.front();
}

TEST_F(SheetHostTest, TheOverlayPaintsTheOrbitPointsTheHostGives) {
  R2RFView* view = view_->FunctionView();
  ASSERT_NE(view, nullptr);
  const R2RFView::image& image = view->Terrain();
  ASSERT_EQ(image.width, 301);
  // The link puts the function's origin at the middle pixel; a point far off paints
  // nothing but widens the damaged box.
  const size_t middle = (size_t(150) * size_t(image.width) + 150) * 3 + 1;
  const uint8_t terrainGreen = image.rgb[middle];
  voice_orbit orbit;
  orbit.count = 2;
  orbit.points[0] = {0.0f, 0.0f};
  orbit.points[1] = {1e6f, 0.0f};
  host_.orbits = {orbit};
  view->Pulse();
  EXPECT_EQ(view->PathCount(), 1);
  EXPECT_EQ(image.rgb[middle], 200);
  EXPECT_GT(view->PathBox().right, float(image.width));

  host_.orbits.clear();
  view->Pulse();
  EXPECT_EQ(view->PathCount(), 0);
  EXPECT_EQ(image.rgb[middle], terrainGreen);
}

}  // namespace
