// A real FLTK window under X (make test runs it under xvfb-run): xdotool sends real
// X events to it from a driver thread while the application loop runs on the main
// thread; the model's hooks and messages record what arrives.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Application.h"
#include "InterfaceKit.h"
#include "DisplayTest.h"

using kvotest::Shell;
using kvotest::WaitFor;
using kvotest::Image;
using kvotest::ParsePpm;


namespace {

struct Log {
  std::mutex mutex;
  struct Mouse {
    char kind;
    BPoint where;
    uint32 transit, buttons;
  };
  std::vector<Mouse> mouse;
  std::vector<std::string> messages;  // "what" as text, and a text field's text
  int pulses = 0;

  template <class F>
  auto With(F f) {
    std::lock_guard<std::mutex> g(mutex);
    return f();
  }
};
Log gLog;

const rgb_color kCanvas = make_color(0, 128, 0), kSquare = make_color(255, 0, 0);

class Canvas : public BView {
 public:
  explicit Canvas(BRect frame) : BView(frame, "canvas", B_FOLLOW_NONE, B_WILL_DRAW | B_PULSE_NEEDED) {
    SetViewColor(kCanvas);
  }
  void Draw(BRect) override {
    SetHighColor(kSquare);
    FillRect(BRect(10, 10, 29, 29));
    SetHighColor(0, 0, 255);
    StrokeLine(BPoint(40, 10), BPoint(40, 50));
  }
  void MouseDown(BPoint w) override { Record('D', w, 0); }
  void MouseUp(BPoint w) override { Record('U', w, 0); }
  void MouseMoved(BPoint w, uint32 transit, const BMessage*) override { Record('M', w, transit); }
  void Pulse() override {
    gLog.With([] { return ++gLog.pulses; });
  }

 private:
  void Record(char kind, BPoint w, uint32 transit) {
    BPoint p;
    uint32 buttons;
    GetMouse(&p, &buttons);
    gLog.With([&] {
      gLog.mouse.push_back({kind, w, transit, buttons});
      return 0;
    });
  }
};

class TestWindow : public BWindow {
 public:
  TestWindow()
      : BWindow(BRect(50, 60, 449, 309), "Kvo window test", B_TITLED_WINDOW,
                B_NOT_ZOOMABLE | B_NOT_V_RESIZABLE) {}
  void MessageReceived(BMessage* m) override {
    std::string entry(reinterpret_cast<const char*>(&m->what), 4);
    entry = std::string(entry.rbegin(), entry.rend());  // first character in the top byte
    if (m->what == 'TXT_') entry += std::string(":") + static_cast<BTextControl*>(FindView("field"))->Text();
    gLog.With([&] {
      gLog.messages.push_back(entry);
      return 0;
    });
  }
};

bool HasMessage(const std::string& m) {
  return gLog.With([&] {
    for (auto& x : gLog.messages)
      if (x == m) return true;
    return false;
  });
}

size_t MouseCount() {
  return gLog.With([] { return gLog.mouse.size(); });
}

TEST(FltkWindow, RealEventsReachTheModel) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (make test provides Xvfb)";
  if (Shell("command -v xdotool").empty()) GTEST_SKIP() << "needs xdotool";

  BApplication app("application/x-vnd.qd-Kvo-test");
  ASSERT_TRUE(app.HasDisplay());
  auto* window = new TestWindow();
  window->SetPulseRate(100000);
  window->AddChild(new Canvas(BRect(10, 10, 209, 159)));
  window->AddChild(new BTextControl(BRect(220, 10, 380, 30), "field", nullptr, "", new BMessage('TXT_')));
  window->AddChild(new BButton(BRect(220, 40, 300, 65), "Press", "Press", new BMessage('BTN_')));
  auto* bar = new BMenuBar(BRect(220, 80, 380, 100), "Midi Device", B_FOLLOW_NONE, B_ITEMS_IN_ROW, false);
  auto* voices = new BPopUpMenu("voices");
  voices->AddItem(new BMenuItem("max. 1 voice", new BMessage('VOX1')));
  voices->AddItem(new BMenuItem("max. 2 voices", new BMessage('VOX2')));
  voices->AddItem(new BMenuItem("max. 3 voices", new BMessage('VOX3')));
  bar->AddItem(voices);
  window->AddChild(bar);
  window->Show();

  Image shot;
  std::string menuLabel;
  std::thread driver([&] {
    std::string id = Shell("timeout 10 xdotool search --sync --name '^Kvo window test$' | head -n 1");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    auto x = [&](const std::string& args) { Shell("xdotool " + args); };
    auto at = [&](int px, int py) {
      return "mousemove --sync --window " + id + " " + std::to_string(px) + " " + std::to_string(py);
    };
    EXPECT_FALSE(id.empty()) << "the window did not appear";
    if (id.empty()) {
      app.PostMessage(B_QUIT_REQUESTED);
      return;
    }
    x("windowfocus --sync " + id);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // Pulses at 0.1 s.
    EXPECT_TRUE(WaitFor([] { return gLog.With([] { return gLog.pulses >= 3; }); }));

    // The window as drawn on the display.
    std::string ppm = Shell("import -window " + id + " -depth 8 ppm:- 2>&1");
    shot = ParsePpm(ppm);
    EXPECT_EQ(shot.width, 400) << ppm.substr(0, 200);

    // Primary and secondary clicks, in view coordinates.
    x(at(60, 50));
    x("click 1");
    x("click 3");
    EXPECT_TRUE(WaitFor([] {
      return gLog.With([] {
        int downs = 0;
        for (auto& m : gLog.mouse) downs += m.kind == 'D';
        return downs >= 2;
      });
    }));

    // A drag that leaves the view.
    size_t before = MouseCount();
    x(at(100, 60));
    x("mousedown 1");
    x(at(120, 70));
    x(at(300, 200));
    x("mouseup 1");
    EXPECT_TRUE(WaitFor([&] {
      return gLog.With([&] {
        for (size_t i = before; i < gLog.mouse.size(); ++i)
          if (gLog.mouse[i].transit == B_EXITED_VIEW && gLog.mouse[i].kind == 'M') return true;
        return false;
      });
    }));

    // Typing sends nothing; Enter sends once. (--sync waits for a move, so every
    // mousemove here goes somewhere new.)
    x(at(300, 20));
    x("click 1");
    x("type --delay 30 42.5");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(gLog.With([] { return gLog.messages.empty(); })) << "nothing per keystroke";
    x("key Return");
    EXPECT_TRUE(WaitFor([] { return HasMessage("TXT_:42.5"); }));

    // Leaving the field after a change commits it, whether the click lands on another
    // control or on a view; the button sends its own message.
    x("click 1");  // the pointer is still over the field
    x("key End");
    x("type 7");
    x(at(260, 52));
    x("click 1");
    EXPECT_TRUE(WaitFor([] { return HasMessage("TXT_:42.57") && HasMessage("BTN_"); }));
    x(at(300, 21));
    x("click 1");
    x("key End");
    x("type 8");
    x(at(150, 120));
    x("click 1");
    EXPECT_TRUE(WaitFor([] { return HasMessage("TXT_:42.578"); }));

    // The menu: open it and take the second item.
    x(at(300, 90));
    x("click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x("key Down Down Return");  // the first Down highlights the first item
    EXPECT_TRUE(WaitFor([] { return HasMessage("VOX2"); }));
    window->Lock();
    menuLabel = bar->ItemAt(0)->Label();
    window->Unlock();

    app.PostMessage(B_QUIT_REQUESTED);
  });
  app.Run();
  driver.join();

  // Mouse: the clicks in view coordinates with the buttons held at the press.
  std::vector<Log::Mouse> downs;
  bool exitedWhileHeld = false;
  for (auto& m : gLog.mouse) {
    if (m.kind == 'D') downs.push_back(m);
    if (m.kind == 'M' && m.transit == B_EXITED_VIEW && (m.buttons & B_PRIMARY_MOUSE_BUTTON))
      exitedWhileHeld = true;
  }
  ASSERT_GE(downs.size(), 3u);
  EXPECT_EQ(downs[0].where, BPoint(50, 40));
  EXPECT_EQ(downs[0].buttons, uint32(B_PRIMARY_MOUSE_BUTTON));
  EXPECT_EQ(downs[1].buttons, uint32(B_SECONDARY_MOUSE_BUTTON));
  EXPECT_TRUE(exitedWhileHeld) << "B_EXITED_VIEW during the drag";

  // Messages, in order and once each.
  std::vector<std::string> expected = {"TXT_:42.5", "TXT_:42.57", "BTN_", "TXT_:42.578", "VOX2"};
  EXPECT_EQ(gLog.messages, expected);
  EXPECT_EQ(menuLabel, "max. 2 voices");

  // The screenshot: the canvas colour, the square and the line where the view put them.
  ASSERT_EQ(shot.width, 400);
  ASSERT_EQ(shot.height, 250);
  EXPECT_EQ(shot.At(15, 15), kCanvas);        // canvas, outside the square
  EXPECT_EQ(shot.At(20, 20), kSquare);        // square's first pixel (canvas 10, 10)
  EXPECT_EQ(shot.At(39, 39), kSquare);        // and its last
  EXPECT_EQ(shot.At(40, 40), kCanvas);
  EXPECT_EQ(shot.At(50, 30), make_color(0, 0, 255));  // the line at canvas x = 40
  EXPECT_EQ(shot.At(209, 159), kCanvas);      // the canvas' bottom-right pixel
  EXPECT_NE(shot.At(210, 160), kCanvas);
  EXPECT_NE(shot.At(300, 20), kCanvas);       // the text field is the native widget's
}

TEST(FltkWindow, AlertIsModalAndAnswersWithTheButtonChosen) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (make test provides Xvfb)";
  if (Shell("command -v xdotool").empty()) GTEST_SKIP() << "needs xdotool";
  BApplication app("application/x-vnd.qd-Kvo-test");
  ASSERT_TRUE(app.HasDisplay());
  struct Case {
    const char* keys;
    int32 answer;
  };
  // Focus starts on the first button (space presses it); Enter takes the last.
  const Case cases[] = {{"space", 0}, {"Return", 1}};
  for (const Case& c : cases) {
    std::thread driver([&c] {
      std::string id = Shell("timeout 10 xdotool search --sync --name '^Kvo alert test$' | head -n 1");
      while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
      EXPECT_FALSE(id.empty()) << "no alert window";
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      Shell("xdotool windowfocus --sync " + id + " key " + c.keys);
    });
    int32 answer = (new BAlert("Kvo alert test", "Save the sound?", "No", "Yes", nullptr,
                               B_WIDTH_AS_USUAL, B_WARNING_ALERT))->Go();
    driver.join();
    EXPECT_EQ(answer, c.answer) << c.keys;
  }
}

// The keyboard on a row of fields: Tab goes left to right, in the order the fields were
// added; a field disabled and enabled again while its Enter is handled (as a compile
// does) keeps the keyboard; a long text set by the program shows from its start.
class FocusWindow : public BWindow {
 public:
  FocusWindow() : BWindow(BRect(80, 90, 379, 189), "Kvo focus test", B_TITLED_WINDOW, B_NOT_ZOOMABLE) {}
  void MessageReceived(BMessage* m) override {
    const char* name = m->what == 'A___' ? "a" : m->what == 'B___' ? "b" : m->what == 'C___' ? "c" : nullptr;
    if (!name) return BWindow::MessageReceived(m);
    auto* field = static_cast<BTextControl*>(FindView(name));
    if (m->what == 'A___') {
      field->SetEnabled(false);
      field->SetEnabled(true);
    }
    const std::string entry = std::string(name) + ":" + field->Text();
    gLog.With([&] {
      gLog.messages.push_back(entry);
      return 0;
    });
  }
};

TEST(FltkWindow, TabFollowsTheFieldsAndEnterKeepsTheFocus) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (make test provides Xvfb)";
  if (Shell("command -v xdotool").empty()) GTEST_SKIP() << "needs xdotool";
  gLog.With([] {
    gLog.messages.clear();
    return 0;
  });

  BApplication app("application/x-vnd.qd-Kvo-test");
  ASSERT_TRUE(app.HasDisplay());
  auto* window = new FocusWindow();
  window->AddChild(new BTextControl(BRect(10, 10, 60, 30), "a", nullptr, "", new BMessage('A___')));
  window->AddChild(new BTextControl(BRect(70, 10, 120, 30), "b", nullptr, "", new BMessage('B___')));
  window->AddChild(new BTextControl(BRect(130, 10, 180, 30), "c", nullptr, "", new BMessage('C___')));
  // Wide letters first, then blanks and a full stop far beyond the field's width.
  const std::string longText = "MMMMMMMMMMMM" + std::string(200, ' ') + ".";
  window->AddChild(new BTextControl(BRect(10, 50, 110, 70), "long", nullptr, longText.c_str(), nullptr));
  window->Show();

  Image shot;
  std::thread driver([&] {
    const std::string id = kvotest::WindowId("Kvo focus test");
    EXPECT_FALSE(id.empty()) << "the window did not appear";
    if (id.empty()) {
      app.PostMessage(B_QUIT_REQUESTED);
      return;
    }
    auto x = [&](const std::string& args) { Shell("xdotool " + args); };
    x("windowfocus --sync " + id);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x("mousemove --sync --window " + id + " 35 20 click 1");
    x("type --delay 30 1");
    x("key Return");
    EXPECT_TRUE(WaitFor([] { return HasMessage("a:1"); }));
    x("type --delay 30 2");
    x("key Return");
    EXPECT_TRUE(WaitFor([] { return HasMessage("a:12"); })) << "the keys after Enter went elsewhere";
    x("key Tab");
    x("type --delay 30 3");
    x("key Return");
    EXPECT_TRUE(WaitFor([] { return HasMessage("b:3"); }));
    x("key Tab");
    x("type --delay 30 4");
    x("key Return");
    EXPECT_TRUE(WaitFor([] { return HasMessage("c:4"); }));
    shot = ParsePpm(Shell("import -window " + id + " -depth 8 ppm:- 2>&1"));
    app.PostMessage(B_QUIT_REQUESTED);
  });
  app.Run();
  driver.join();

  const std::vector<std::string> expected = {"a:1", "a:12", "b:3", "c:4"};
  EXPECT_EQ(gLog.messages, expected);
  // The long field shows its letters, not the blanks at its end.
  ASSERT_EQ(shot.width, 300);
  int dark = 0;
  for (int y = 52; y < 69; ++y)
    for (int px = 13; px < 100; ++px) {
      const rgb_color c = shot.At(px, y);
      dark += c.red + c.green + c.blue < 300;
    }
  EXPECT_GT(dark, 40) << "the long text is shown scrolled away from its start";
}

}  // namespace
