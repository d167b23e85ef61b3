// The application loop: messages posted from other threads wake it, closing a window
// that asks the application to quit ends Run and deletes the window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "Application.h"
#include "InterfaceKit.h"

namespace {

// The counters live outside the window because they are read after it has been deleted.
std::atomic<int> gDeleted{0};
std::atomic<int> gPings{0};

class MainWindow : public BWindow {
 public:
  MainWindow() : BWindow(BRect(64, 100, 999, 610), "Kvo app test", B_TITLED_WINDOW, 0x48) {}
  ~MainWindow() override { ++gDeleted; }
  void MessageReceived(BMessage* m) override {
    if (m->what == 'ping') ++gPings;
    else BWindow::MessageReceived(m);
  }
  // Closing the window alone would leave Run waiting, so the application is asked to quit as well.
  // Returning true lets the window go.
  bool QuitRequested() override {
    be_app->PostMessage(B_QUIT_REQUESTED);
    return true;
  }
};

TEST(Application, AppInfoNamesTheExecutable) {
  BApplication app("application/x-vnd.qd-Kvo-test");
  EXPECT_EQ(be_app, &app);
  app_info info;
  ASSERT_EQ(app.GetAppInfo(&info), B_OK);
  EXPECT_STREQ(info.signature, "application/x-vnd.qd-Kvo-test");
  ASSERT_FALSE(info.ref.path.empty());
  EXPECT_EQ(info.ref.path[0], '/');
  EXPECT_EQ(info.ref.path.substr(info.ref.path.rfind('/') + 1), "interface_app_test");
  EXPECT_EQ(access(info.ref.path.c_str(), X_OK), 0);
}

TEST(Application, ClosingTheWindowEndsRunAndDeletesIt) {
  // Reset so that the counts hold when the tests are repeated in one process.
  gDeleted = 0;
  gPings = 0;
  {
    BApplication app("application/x-vnd.qd-Kvo-test");
    auto* window = new MainWindow();
    window->Show();
    BMessenger messenger(window);
    // The thread holds a copy of the messenger and never the window pointer, which dies while the
    // thread may still be running.
    std::thread other([messenger] {
      // The delay gives Run time to start waiting, so the messages have to wake it.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      for (int i = 0; i < 50; ++i) messenger.SendMessage('ping');
      // What the window manager's close button does.
      messenger.SendMessage(B_QUIT_REQUESTED);
    });
    app.Run();
    other.join();
    EXPECT_EQ(gPings.load(), 50) << "every message before the close was delivered";
    EXPECT_EQ(gDeleted.load(), 1);
    EXPECT_FALSE(messenger.IsValid());
  }
  // The application object left its scope above and took the global pointer with it.
  EXPECT_EQ(be_app, nullptr);
}

}  // namespace
