// A save panel on a real X display (make test runs it under xvfb-run): xdotool
// double-clicks a folder, types a name into the field and presses Save, while the
// application loop runs on the main thread; the reply is checked.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "Application.h"
#include "PanelFixture.h"
#include "DisplayTest.h"

using kvotest::Shell;
using kvotest::WaitFor;


namespace {

// Lives in the application's looper, so replies arrive on the window thread.
class ReplyLog : public BHandler {
 public:
  void MessageReceived(BMessage* m) override {
    std::lock_guard<std::mutex> g(mutex);
    replies.push_back(*m);
  }
  size_t Count() {
    std::lock_guard<std::mutex> g(mutex);
    return replies.size();
  }
  std::mutex mutex;
  std::vector<BMessage> replies;
};

// The centre of a view of the panel in window coordinates, read under the window's lock.
BPoint CentreOf(BFilePanel& panel, const char* name, float dx = 0) {
  BWindow* w = panel.Window();
  w->Lock();
  BView* v = w->FindView(name);
  BRect f = v->ConvertToWindow(v->Bounds());
  w->Unlock();
  return BPoint(dx ? f.left + dx : (f.left + f.right) / 2, (f.top + f.bottom) / 2);
}

TEST(FilePanelWindow, NavigateTypeAndSaveForReal) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (make test provides Xvfb)";
  if (Shell("command -v xdotool").empty()) GTEST_SKIP() << "needs xdotool";

  PanelTree tree;
  BApplication app("application/x-vnd.qd-Kvo-panel-test");
  ASSERT_TRUE(app.HasDisplay());
  ReplyLog log;
  app.AddHandler(&log);
  BMessenger target(&log);
  BFilePanel panel(B_SAVE_PANEL, &target, nullptr, 0, false, new BMessage('SSMS'));
  ASSERT_EQ(panel.SetPanelDirectory(tree.Root().c_str()), B_OK);
  panel.Show();

  std::string folderAfterClick;
  bool hiddenAfterSave = false;
  std::thread driver([&] {
    std::string id = Shell("xdotool search --sync --name '^Save File$' | head -n 1");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    EXPECT_FALSE(id.empty()) << "the panel did not appear";
    if (id.empty()) {
      app.PostMessage(B_QUIT_REQUESTED);
      return;
    }
    auto at = [&](BPoint p) {
      return "mousemove --sync --window " + id + " " + std::to_string(int(p.x)) + " " + std::to_string(int(p.y));
    };
    auto x = [&](const std::string& args) { Shell("xdotool " + args); };
    auto folder = [&] {
      panel.Window()->Lock();
      std::string f = Folder(panel);
      panel.Window()->Unlock();
      return f;
    };
    x("windowfocus --sync " + id);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // "alpha" is the first row of the list.
    BPoint pose = CentreOf(panel, "PoseView");
    panel.Window()->Lock();
    BRect poseFrame = panel.Window()->FindView("PoseView")->ConvertToWindow(
        panel.Window()->FindView("PoseView")->Bounds());
    panel.Window()->Unlock();
    x(at(BPoint(pose.x, poseFrame.top + FilePanelPoseView::kRowHeight / 2)));
    x("click --repeat 2 --delay 120 1");
    EXPECT_TRUE(WaitFor([&] { return folder() == tree / "alpha"; }));
    folderAfterClick = folder();

    x(at(CentreOf(panel, "text view", 80)));
    x("click 1");
    x("type --delay 30 mysound");
    x(at(CentreOf(panel, "default button")));
    x("click 1");
    EXPECT_TRUE(WaitFor([&] { return log.Count() >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    panel.Window()->Lock();
    hiddenAfterSave = !panel.IsShowing();
    panel.Window()->Unlock();
    app.PostMessage(B_QUIT_REQUESTED);
  });
  app.Run();
  driver.join();
  app.RemoveHandler(&log);

  EXPECT_EQ(folderAfterClick, tree / "alpha");
  ASSERT_EQ(log.replies.size(), 1u);
  const BMessage& reply = log.replies[0];
  EXPECT_EQ(reply.what, uint32('SSMS'));
  EXPECT_EQ(Refs(reply, "directory"), std::vector<std::string>{tree / "alpha"});
  const char* name = nullptr;
  ASSERT_EQ(reply.FindString("name", &name), B_OK);
  EXPECT_STREQ(name, "mysound");
  EXPECT_TRUE(hiddenAfterSave);
}

}  // namespace
