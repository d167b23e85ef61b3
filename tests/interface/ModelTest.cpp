// The interface kit's model without a display: view tree, geometry, resizing,
// invalidation, mouse and pulse dispatch, controls, menus, alerts, fonts.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "AlertCapture.h"
#include "InterfaceKit.h"

namespace {

// Records what reaches a view.
class Probe : public BView {
 public:
  Probe(BRect frame, const char* name, uint32 mode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
        uint32 flags = B_WILL_DRAW | B_FRAME_EVENTS)
      : BView(frame, name, mode, flags) {}
  struct Event {
    char kind;  // 'D'own, 'U'p, 'M'oved
    BPoint where;
    uint32 transit;
    uint32 buttons;
  };
  void MouseDown(BPoint w) override { Record('D', w, 0); }
  void MouseUp(BPoint w) override { Record('U', w, 0); }
  void MouseMoved(BPoint w, uint32 transit, const BMessage*) override { Record('M', w, transit); }
  void FrameResized(float w, float h) override { resized.push_back(BPoint(w, h)); }
  void Pulse() override { ++pulses; }
  // Keeps just the code and does not pass the message on, so handling in the base class cannot
  // disturb a test.
  void MessageReceived(BMessage* m) override { received.push_back(m->what); }

  std::vector<Event> events;
  std::vector<BPoint> resized;
  std::vector<uint32> received;
  int pulses = 0;

 private:
  // Asks GetMouse inside the hook, where it must agree with the event being delivered; that also
  // supplies the buttons, which the hooks do not receive as an argument.
  void Record(char kind, BPoint w, uint32 transit) {
    BPoint p;
    uint32 buttons;
    GetMouse(&p, &buttons);
    EXPECT_EQ(p, w) << "GetMouse disagrees with the hook's position";
    events.push_back({kind, w, transit, buttons});
  }
};

// A window that keeps the messages it gets.
class RecordingWindow : public BWindow {
 public:
  explicit RecordingWindow(BRect frame = BRect(100, 200, 499, 399), uint32 flags = 0)
      : BWindow(frame, "test", B_TITLED_WINDOW, flags) {}
  void MessageReceived(BMessage* m) override {
    // Recorded before it is passed on, so messages that the base class handles are kept too.
    messages.push_back(*m);
    BWindow::MessageReceived(m);
  }
  std::vector<BMessage> messages;
};

TEST(ViewTree, FindParentWindowAndCoordinates) {
  RecordingWindow w;  // content at screen (100, 200)
  auto* outer = new Probe(BRect(10, 20, 209, 119), "outer");
  auto* inner = new Probe(BRect(5, 6, 55, 56), "inner");
  outer->AddChild(inner);
  w.AddChild(outer);

  EXPECT_EQ(w.FindView("inner"), inner);
  EXPECT_EQ(w.FindView("missing"), nullptr);
  EXPECT_EQ(w.ChildAt(0), outer);
  EXPECT_EQ(outer->Parent(), nullptr);  // the window's own top view is not shown
  EXPECT_EQ(inner->Parent(), outer);
  EXPECT_EQ(inner->Window(), &w);
  EXPECT_EQ(inner->Bounds(), BRect(0, 0, 50, 50));
  // Each level adds its own origin: 100 + 10 + 5 + 1 = 116 across and 200 + 20 + 6 + 2 = 228 down.
  // The next line goes the other way.
  EXPECT_EQ(inner->ConvertToScreen(BPoint(1, 2)), BPoint(100 + 10 + 5 + 1, 200 + 20 + 6 + 2));
  EXPECT_EQ(inner->ConvertFromScreen(BPoint(116, 228)), BPoint(1, 2));

  ASSERT_TRUE(outer->RemoveChild(inner));
  EXPECT_EQ(inner->Window(), nullptr);
  EXPECT_EQ(w.FindView("inner"), nullptr);
  // Removing a view hands it back to the caller; the window no longer deletes it.
  delete inner;
}

TEST(ViewTree, HandlersOfTheWindowReceivePostedMessages) {
  RecordingWindow w;
  auto* v = new Probe(BRect(0, 0, 10, 10), "v");
  w.AddChild(v);
  BMessenger(v).SendMessage('abcd');
  w.PostMessage('wind');
  // The count covers the window's own messages and those for its views, as they share one queue.
  EXPECT_EQ(w.DispatchPending(), 2);
  EXPECT_EQ(v->received, std::vector<uint32>{'abcd'});
  ASSERT_EQ(w.messages.size(), 1u);
  EXPECT_EQ(w.messages[0].what, uint32('wind'));
}

TEST(ViewTree, PostsFromAnotherThreadArriveInOrderOnTheDispatchingThread) {
  RecordingWindow w;
  auto* v = new Probe(BRect(0, 0, 10, 10), "v");
  w.AddChild(v);
  BMessenger target(v);
  std::thread poster([&] {
    // The message codes are the numbers 0 to 199, so the received list shows order, losses and
    // duplicates at once.
    for (uint32 i = 0; i < 200; ++i) target.SendMessage(i);
  });
  std::vector<uint32> expected;
  for (uint32 i = 0; i < 200; ++i) expected.push_back(i);
  // Polls because the poster may still be sending when the queue runs empty. The received list is
  // touched by this thread alone, so it needs no lock.
  while (v->received.size() < 200) {
    w.DispatchPending();
    std::this_thread::yield();
  }
  poster.join();
  EXPECT_EQ(v->received, expected);
}

TEST(Window, LockIsReentrantAndExcludesOtherThreads) {
  RecordingWindow w;
  ASSERT_TRUE(w.Lock());
  // A second lock by the same thread must succeed at once; a lock without a count would block here
  // for good.
  ASSERT_TRUE(w.Lock());
  std::atomic<bool> got{false};
  std::thread other([&] {
    w.Lock();
    got = true;
    w.Unlock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(got.load());
  // Two locks need two unlocks: the count falls from 2 to 1 here, and the other thread must still
  // wait.
  w.Unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(got.load());
  w.Unlock();
  other.join();
  EXPECT_TRUE(got.load());
}

TEST(Window, FlagsFixTheHeightButNotTheWidth) {
  EXPECT_EQ(uint32(B_NOT_ZOOMABLE | B_NOT_V_RESIZABLE), 0x48u);
  RecordingWindow w(BRect(64, 100, 999, 610), B_NOT_ZOOMABLE | B_NOT_V_RESIZABLE);
  float minW, maxW, minH, maxH;
  w.GetEffectiveSizeLimits(&minW, &maxW, &minH, &maxH);
  // The height is 610 - 100 = 510, and minimum and maximum both take that value, which leaves a
  // user's drag no room.
  EXPECT_EQ(minH, 510);
  EXPECT_EQ(maxH, 510);
  EXPECT_LT(minW, 935);
  EXPECT_GT(maxW, 935);

  w.SetSizeLimits(200, 1000, 100, 600);
  w.ResizeTo(5000, 50);
  // The explicit limits apply to ResizeTo: 5000 is cut to 1000 and 50 is raised to 100. The height
  // does change here, so the flag does not hold back a resize made by the program.
  EXPECT_EQ(w.Bounds(), BRect(0, 0, 1000, 100));
}

TEST(Window, ChildrenFollowTheirResizingModes) {
  struct Case {
    uint32 mode;
    // Following the right edge adds the full 100: 10 becomes 110. Following both sides moves just
    // the far edge. Centring adds half the growth: 10 + 50 = 60 and 20 + 25 = 45.
    BRect after;  // the window grows by 100 x 50
  };
  const BRect start(10, 20, 60, 70);
  const Case cases[] = {
      {B_FOLLOW_NONE, start},
      {B_FOLLOW_LEFT | B_FOLLOW_TOP, start},
      {B_FOLLOW_RIGHT | B_FOLLOW_TOP, BRect(110, 20, 160, 70)},
      {B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, BRect(10, 20, 160, 70)},
      {B_FOLLOW_H_CENTER | B_FOLLOW_V_CENTER, BRect(60, 45, 110, 95)},
      {B_FOLLOW_LEFT | B_FOLLOW_BOTTOM, BRect(10, 70, 60, 120)},
      {B_FOLLOW_ALL_SIDES, BRect(10, 20, 160, 120)},
  };
  for (const Case& c : cases) {
    // A new window for each case, so that the growth always starts from the same size.
    RecordingWindow w(BRect(0, 0, 299, 199));
    auto* v = new Probe(start, "v", c.mode);
    w.AddChild(v);
    w.ResizeBy(100, 50);
    EXPECT_EQ(v->Frame(), c.after) << "mode 0x" << std::hex << c.mode;
    // A view that merely moves gets no FrameResized; the hook runs once, when the width or height
    // changes.
    bool grew = c.after.Width() != start.Width() || c.after.Height() != start.Height();
    EXPECT_EQ(v->resized.size(), grew ? 1u : 0u) << "mode 0x" << std::hex << c.mode;
  }
}

TEST(Window, NestedViewsFollowTheirParentsResize) {
  RecordingWindow w(BRect(0, 0, 299, 199));
  auto* editor = new Probe(BRect(0, 41, 299, 199), "editor", B_FOLLOW_ALL_SIDES);
  auto* env = new Probe(BRect(140, 10, 285, 102), "env", B_FOLLOW_LEFT_RIGHT);
  auto* fixed = new Probe(BRect(10, 10, 110, 110), "fixed", B_FOLLOW_NONE);
  editor->AddChild(env);
  editor->AddChild(fixed);
  w.AddChild(editor);
  // The 200 pixels pass down the tree: the editor's right edge goes from 299 to 499, and env,
  // inside it, from 285 to 485. That leaves env 345 wide and 92 high.
  w.ResizeBy(200, 0);
  EXPECT_EQ(editor->Frame(), BRect(0, 41, 499, 199));
  EXPECT_EQ(env->Frame(), BRect(140, 10, 485, 102));
  ASSERT_EQ(env->resized.size(), 1u);
  EXPECT_EQ(env->resized[0], BPoint(345, 92));
  EXPECT_EQ(fixed->Frame(), BRect(10, 10, 110, 110));
}

TEST(Invalidation, CollectsTheUnionWhileShown) {
  RecordingWindow w(BRect(0, 0, 299, 199));
  auto* v = new Probe(BRect(100, 50, 199, 149), "v");
  w.AddChild(v);
  v->Invalidate(BRect(0, 0, 10, 10));
  EXPECT_FALSE(w.UpdateRect().IsValid()) << "a hidden window collects nothing";

  w.Show();
  // Showing the window may itself ask for a redraw; taking that away leaves just what the next
  // calls add.
  w.TakeUpdateRect();
  v->Invalidate(BRect(0, 0, 10, 10));
  v->Invalidate(BRect(20, 30, 25, 35));
  // In window coordinates the two areas reach from (100, 50) to (110, 60) and from (120, 80) to
  // (125, 85). One rectangle around both is kept, including the gap between them.
  EXPECT_EQ(w.UpdateRect(), BRect(100, 50, 125, 85));
  EXPECT_EQ(w.TakeUpdateRect(), BRect(100, 50, 125, 85));
  EXPECT_FALSE(w.UpdateRect().IsValid());

  v->Invalidate(BRect(-50, -50, 500, 500));  // clipped to the view
  EXPECT_EQ(w.TakeUpdateRect(), BRect(100, 50, 199, 149));
  v->Hide();
  // Discards what hiding the view may have added, so the check below concerns Invalidate alone.
  w.TakeUpdateRect();
  v->Invalidate();
  EXPECT_FALSE(w.UpdateRect().IsValid()) << "a hidden view invalidates nothing";
}

TEST(Mouse, EventsGoToTheDeepestViewWithButtonsAndTransits) {
  RecordingWindow w(BRect(0, 0, 299, 199));
  auto* outer = new Probe(BRect(10, 10, 209, 109), "outer");
  auto* inner = new Probe(BRect(50, 20, 99, 69), "inner");
  outer->AddChild(inner);
  w.AddChild(outer);
  w.Show();

  w.DispatchMouseMoved(BPoint(70, 40), 0);    // into inner (60, 30 in outer)
  w.DispatchMouseDown(BPoint(70, 40), B_SECONDARY_MOUSE_BUTTON);
  w.DispatchMouseMoved(BPoint(75, 40), B_SECONDARY_MOUSE_BUTTON);
  // Inner starts at (60, 30) in the window, so this point is (-40, -10) in its coordinates. The
  // exit is reported there, outside its bounds.
  w.DispatchMouseMoved(BPoint(20, 20), B_SECONDARY_MOUSE_BUTTON);  // back to outer only
  w.DispatchMouseUp(BPoint(20, 20), 0);
  w.DispatchMouseExited();

  ASSERT_EQ(inner->events.size(), 4u);
  EXPECT_EQ(inner->events[0].kind, 'M');
  EXPECT_EQ(inner->events[0].transit, uint32(B_ENTERED_VIEW));
  EXPECT_EQ(inner->events[1].kind, 'D');
  EXPECT_EQ(inner->events[1].where, BPoint(10, 10));
  EXPECT_EQ(inner->events[1].buttons, uint32(B_SECONDARY_MOUSE_BUTTON));
  EXPECT_EQ(inner->events[2].transit, uint32(B_INSIDE_VIEW));
  EXPECT_EQ(inner->events[3].transit, uint32(B_EXITED_VIEW));
  EXPECT_EQ(inner->events[3].where, BPoint(-40, -10));

  // Outer hears nothing while the pointer is over inner: its first event is the entry when the
  // pointer comes back from the child.
  ASSERT_EQ(outer->events.size(), 3u);
  EXPECT_EQ(outer->events[0].transit, uint32(B_ENTERED_VIEW));
  EXPECT_EQ(outer->events[1].kind, 'U');
  EXPECT_EQ(outer->events[1].buttons, 0u);
  EXPECT_EQ(outer->events[2].transit, uint32(B_EXITED_VIEW)) << "leaving the window exits the view";
}

TEST(Pulse, ReachesVisibleViewsThatAskForIt) {
  RecordingWindow w;
  auto* wants = new Probe(BRect(0, 0, 10, 10), "wants", 0, B_PULSE_NEEDED);
  auto* not_ = new Probe(BRect(0, 0, 10, 10), "not", 0, B_WILL_DRAW);
  auto* hidden = new Probe(BRect(0, 0, 10, 10), "hidden", 0, B_PULSE_NEEDED);
  w.AddChild(wants);
  w.AddChild(not_);
  w.AddChild(hidden);
  // Asking for pulses is not enough; the view must be visible as well.
  hidden->Hide();
  w.DispatchPulse();
  EXPECT_EQ(wants->pulses, 0) << "no pulse while the window is hidden";
  w.Show();
  // The rate is stored, but nothing here waits for a timer: each DispatchPulse call gives one
  // pulse.
  w.SetPulseRate(100000);
  EXPECT_EQ(w.PulseRate(), 100000);
  w.DispatchPulse();
  w.DispatchPulse();
  EXPECT_EQ(wants->pulses, 2);
  EXPECT_EQ(not_->pulses, 0);
  EXPECT_EQ(hidden->pulses, 0);
}

TEST(TextControl, SendsOnlyOnCommit) {
  struct Case {
    const char* what;
    const char* typed;  // nullptr: nothing typed
    bool byEnter;
    // Enter always sends, even without a change. Leaving sends just when the text differs from the
    // last committed one, so typing "1" over "1" counts as no change.
    int sent;
  };
  const Case cases[] = {
      {"typing then Enter", "42", true, 1},
      {"Enter without a change", nullptr, true, 1},
      {"typing then leaving", "42", false, 1},
      {"leaving without a change", nullptr, false, 0},
      {"typing back the old text, then leaving", "1", false, 0},
  };
  for (const Case& c : cases) {
    RecordingWindow w;
    auto* field = new BTextControl(BRect(10, 10, 40, 20), "Cx0", nullptr, "1", new BMessage('Cx0_'));
    w.AddChild(field);
    if (c.typed) field->TypeText(c.typed);
    w.DispatchPending();
    EXPECT_TRUE(w.messages.empty()) << c.what << ": nothing per keystroke";
    field->CommitEdit(c.byEnter);
    w.DispatchPending();
    ASSERT_EQ(int(w.messages.size()), c.sent) << c.what;
    if (c.sent) {
      EXPECT_EQ(w.messages[0].what, uint32('Cx0_'));
      EXPECT_STREQ(field->Text(), c.typed ? c.typed : "1");
      void* source = nullptr;
      EXPECT_EQ(w.messages[0].FindPointer("source", &source), B_OK);
      // Compared as a BView pointer because that is the form the message holds; with several base
      // classes the address of another base could differ.
      EXPECT_EQ(source, static_cast<BView*>(field));
    }
  }
}

TEST(TextControl, SetTextTargetsAndDisabledFields) {
  RecordingWindow w;
  auto* field = new BTextControl(BRect(10, 10, 40, 20), "f", nullptr, "0", new BMessage('SFRQ'));
  auto* target = new Probe(BRect(0, 0, 5, 5), "target");
  w.AddChild(field);
  w.AddChild(target);
  // A field without a label gives no room to one, so the text area starts at the left edge.
  EXPECT_EQ(field->Divider(), 0);
  // The control may choose its own height for the font; left, right and bottom hold, and only the
  // top may give way.
  EXPECT_EQ(field->Frame().bottom, 20) << "the bottom edge stays";
  EXPECT_EQ(field->Frame().left, 10);
  EXPECT_EQ(field->Frame().right, 40);

  // Text set by the program is no user action, so no message follows; otherwise a handler that
  // sets the field would trigger itself.
  field->SetText("440");
  w.DispatchPending();
  EXPECT_TRUE(w.messages.empty());
  EXPECT_STREQ(field->Text(), "440");

  field->SetEnabled(false);
  EXPECT_NE(field->Invoke(), B_OK);
  field->SetEnabled(true);
  field->SetTarget(target);
  EXPECT_EQ(field->Invoke(), B_OK);
  w.DispatchPending();
  // A control with its own target no longer reports to the window.
  EXPECT_TRUE(w.messages.empty());
  EXPECT_EQ(target->received, std::vector<uint32>{'SFRQ'});
}

TEST(Button, ClickSendsReleaseElsewhereDoesNot) {
  RecordingWindow w(BRect(0, 0, 299, 199));
  auto* b = new BButton(BRect(240, 10, 290, 35), "Save Sound", "Save Sound", new BMessage('SNDS'));
  w.AddChild(b);
  w.Show();
  EXPECT_EQ(w.FindView("Save Sound"), b);
  w.DispatchMouseDown(BPoint(250, 20), B_PRIMARY_MOUSE_BUTTON);
  w.DispatchMouseUp(BPoint(250, 20), 0);
  w.DispatchMouseDown(BPoint(250, 20), B_PRIMARY_MOUSE_BUTTON);
  // Moving off the button before the release cancels the click, so the two presses give one
  // message.
  w.DispatchMouseMoved(BPoint(100, 100), B_PRIMARY_MOUSE_BUTTON);
  w.DispatchMouseUp(BPoint(100, 100), 0);
  w.DispatchPending();
  ASSERT_EQ(w.messages.size(), 1u);
  EXPECT_EQ(w.messages[0].what, uint32('SNDS'));
}

TEST(Menus, PopUpLabelComesFromTheMarkedItem) {
  RecordingWindow w;
  auto* bar = new BMenuBar(BRect(10, 441, 110, 460), "Midi Device", B_FOLLOW_NONE, B_ITEMS_IN_ROW, false);
  auto* voices = new BPopUpMenu("voices");
  for (int i = 1; i <= 3; ++i) {
    std::string label = "max. " + std::to_string(i) + (i == 1 ? " voice" : " voices");
    // Adding i to the code changes its last character: "VOX0" plus 2 is "VOX2".
    voices->AddItem(new BMenuItem(label.c_str(), new BMessage(FourCC("VOX0") + uint32(i))));
  }
  bar->AddItem(voices);
  w.AddChild(bar);
  EXPECT_EQ(bar->Frame(), BRect(10, 441, 110, 460));
  EXPECT_TRUE(voices->IsRadioMode());
  EXPECT_EQ(voices->FindMarked(), nullptr);
  // With nothing marked, the bar shows the menu's own name.
  EXPECT_STREQ(bar->ItemAt(0)->Label(), "voices");

  // Chooses entry 1 of the bar's first menu; entries count from 0, so this is "max. 2 voices".
  bar->ChooseItem(0, 1);
  EXPECT_EQ(voices->FindMarked(), voices->ItemAt(1));
  EXPECT_STREQ(bar->ItemAt(0)->Label(), "max. 2 voices");
  voices->ItemAt(2)->Choose();
  EXPECT_FALSE(voices->ItemAt(1)->IsMarked()) << "radio mode keeps one mark";
  EXPECT_STREQ(bar->ItemAt(0)->Label(), "max. 3 voices");

  w.DispatchPending();
  ASSERT_EQ(w.messages.size(), 2u) << "items without a target send to the window";
  EXPECT_EQ(w.messages[0].what, FourCC("VOX2"));
  EXPECT_EQ(w.messages[1].what, FourCC("VOX3"));
}

TEST(Menus, SeparatorsTargetsAndDisabledItems) {
  RecordingWindow w;
  auto* target = new Probe(BRect(0, 0, 5, 5), "editor");
  auto* bar = new BMenuBar(BRect(120, 441, 220, 460), "Midi Channel");
  auto* channels = new BPopUpMenu("midi channel");
  channels->AddItem(new BMenuItem("all channels", new BMessage('MC_A')));
  channels->AddSeparatorItem();
  channels->AddItem(new BMenuItem("channel 1", new BMessage('MC_1')));
  bar->AddItem(channels);
  w.AddChild(target);
  w.AddChild(bar);
  // Called after the items were added, and it takes the place of the window as their receiver.
  channels->SetTargetForItems(target);
  EXPECT_EQ(channels->CountItems(), 3);
  EXPECT_TRUE(channels->ItemAt(1)->IsSeparator());
  EXPECT_EQ(channels->FindItem('MC_1'), channels->ItemAt(2));

  channels->ItemAt(1)->Choose();  // a separator does nothing
  channels->ItemAt(2)->SetEnabled(false);
  // A disabled item neither sends nor takes the mark, which is why the mark ends on entry 0.
  channels->ItemAt(2)->Choose();
  channels->ItemAt(0)->Choose();
  w.DispatchPending();
  EXPECT_TRUE(w.messages.empty());
  EXPECT_EQ(target->received, std::vector<uint32>{'MC_A'});
  EXPECT_EQ(channels->FindMarked(), channels->ItemAt(0));

  // The removed item belongs to the caller, who deletes it. The cast makes clear that 0 is an
  // index, as a bare 0 could also be read as a null item pointer.
  delete channels->RemoveItem(int32(0));
  EXPECT_EQ(channels->FindMarked(), nullptr);
  // The marked entry is gone, so the label falls back to the menu's name.
  EXPECT_STREQ(bar->ItemAt(0)->Label(), "midi channel");
}

TEST(Menus, MenuFieldPlacesItsBarRightOfTheDivider) {
  RecordingWindow w;
  auto* menu = new BPopUpMenu("FormatPopUpMenu");
  menu->AddItem(new BMenuItem("PNG", new BMessage('sfpf')));
  // Marked before the field exists, so the field has to pick up a mark that is already there.
  menu->ItemAt(0)->SetMarked(true);
  auto* field = new BMenuField(BRect(10, 10, 210, 30), "FormatMenuField", "Format:", menu);
  w.AddChild(field);
  field->SetDivider(be_plain_font->StringWidth("Format:") + 7);
  EXPECT_EQ(field->Menu(), menu);
  EXPECT_EQ(field->MenuBar()->Frame().left, field->Divider());
  // The bar's frame is in the field's own coordinates: 210 - 10 = 200 is the field's right edge.
  EXPECT_EQ(field->MenuBar()->Frame().right, 200);
  EXPECT_STREQ(field->MenuItem()->Label(), "PNG");
  EXPECT_EQ(w.FindView("FormatMenuField"), field);
}

TEST(Alerts, CaptureRecordsEveryAlertAndItsAnswer) {
  // The 1 is the button index that each captured alert gives as its answer, so Go returns without
  // a user. An alert deletes itself after Go, so the test keeps no pointer.
  AlertCapture capture(1);
  int32 a = (new BAlert("Error", "Where is the MIDI roster?!?", "Ok", nullptr, nullptr,
                        B_WIDTH_AS_USUAL, B_STOP_ALERT))->Go();
  int32 b = (new BAlert("", "Could not create file.", "OK", nullptr, nullptr, B_WIDTH_AS_USUAL,
                        B_INFO_ALERT))->Go();
  int32 c = (new BAlert("Q", "Two?", "No", "Yes"))->Go();
  // The answer 1 names a second button that this alert lacks, so 0 comes back; the last alert has
  // two buttons and returns 1.
  EXPECT_EQ(a, 0) << "answers beyond the buttons fall back to the first";
  EXPECT_EQ(b, 0);
  EXPECT_EQ(c, 1);
  auto alerts = capture.Alerts();
  ASSERT_EQ(alerts.size(), 3u);
  EXPECT_EQ(alerts[0].title, "Error");
  EXPECT_EQ(alerts[0].text, "Where is the MIDI roster?!?");
  EXPECT_EQ(alerts[0].buttons, std::vector<std::string>{"Ok"});
  EXPECT_EQ(alerts[0].type, B_STOP_ALERT);
  EXPECT_EQ(alerts[0].width, B_WIDTH_AS_USUAL);
  EXPECT_EQ(alerts[1].type, B_INFO_ALERT);
  EXPECT_EQ(alerts[2].buttons, (std::vector<std::string>{"No", "Yes"}));
}

TEST(Alerts, WithoutAPresenterTheAlertGoesToStandardError) {
  // No AlertCapture exists in this test, so Go has nobody to ask: it prints the title and text and
  // answers with the first button.
  testing::internal::CaptureStderr();
  int32 r = (new BAlert("Error", "Boom", "Ok", nullptr, nullptr, B_WIDTH_AS_USUAL, B_STOP_ALERT))->Go();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, 0);
  EXPECT_EQ(err, "ALERT Error: Boom\n");
}

TEST(Fonts, ApproximateMetricsAreConsistent) {
  BFont f;
  EXPECT_EQ(f, *be_plain_font);
  f.SetFace(B_ITALIC_FACE);
  f.SetSize(12);
  EXPECT_EQ(f.Face(), B_ITALIC_FACE);
  font_height h;
  f.GetHeight(&h);
  EXPECT_GT(h.ascent, 0);
  EXPECT_GT(h.descent, 0);
  // The approximate width depends on the number of characters and not on their shapes, so widths
  // simply add up and layouts do not vary with installed fonts.
  EXPECT_FLOAT_EQ(f.StringWidth("dCx"), 3 * f.StringWidth("d"));
  EXPECT_FLOAT_EQ(f.StringWidth("link ( ,"), f.StringWidth("link (") + f.StringWidth(" ,"));
  EXPECT_EQ(f.StringWidth(""), 0);
  f.SetSize(24);
  // Width grows in proportion to size: 24 is twice the plain font's 12.
  EXPECT_FLOAT_EQ(f.StringWidth("ab"), 2 * BFont(be_plain_font).StringWidth("ab"));

  // A view's font is set by the mask's parts only.
  BView v(BRect(0, 0, 10, 10), "v", 0, 0);
  BFont big(be_plain_font);
  big.SetSize(30);
  big.SetFace(B_BOLD_FACE);
  // The mask names the size alone, so the view takes the 30 and leaves out the bold face.
  v.SetFont(&big, B_FONT_SIZE);
  BFont got;
  v.GetFont(&got);
  EXPECT_EQ(got.Size(), 30);
  EXPECT_EQ(got.Face(), B_REGULAR_FACE);
}

}  // namespace
