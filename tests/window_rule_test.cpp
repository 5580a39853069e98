/*
 * Checks the rules that judge, from plain facts about windows and connections, whether a group of
 * processes has shown a main window or is still starting. No display is used: small builders make
 * a WindowFacts for an ordinary window, a frame, a managed client or a tray icon, and `changed`
 * alters a copy of it, so that a case differs from a known one in the facts it is about. The
 * tables then run shows_main_window, may_hold_clients, member_recorded and still_starting over
 * such facts, with `member` standing for the group where one is asked for. The order in which
 * window_owner weighs its two sources is checked directly.
 */
#include "window_rule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr std::int64_t kMember = 4100;  // a process of the entry's group
constexpr std::int64_t kStranger = 4200;
constexpr std::int64_t kManager = 900;  // the window manager, which makes the frames
constexpr std::int64_t kInSandbox = 2;  // what a sandboxed program says it is

// A program's ordinary top-level window, made by `owner` by the server's record.
WindowFacts top_level(std::int64_t owner) {
  // The base that the other builders start from. It passes shows_main_window when `owner` is a
  // member, so a case that changes one fact and expects false shows that this fact alone refuses
  // the window. Facts not set here keep the defaults of WindowFacts.
  WindowFacts facts;
  facts.window = 0x400001;
  facts.viewable = true;
  facts.input_output = true;
  // The server's record and the window's own _NET_WM_PID agree here. A case about one of the two
  // has to clear or change the other, or the other could decide the result.
  facts.client_process = owner;
  facts.named_process = owner;
  // Without this, named_process is taken for a number of another machine and names no owner.
  facts.named_here = true;
  return facts;
}

// A manager's frame, and the client it manages inside it at `depth`.
WindowFacts frame() {
  WindowFacts facts = top_level(kManager);
  facts.window = 0x200001;
  // This keeps a frame from counting as a main window even when a member made it, while
  // may_hold_clients still looks inside it.
  facts.override_redirect = true;
  return facts;
}
WindowFacts client_at(int depth, std::int64_t owner) {
  WindowFacts facts = top_level(owner);
  facts.depth = depth;
  // Below the top, an ordinary window counts only if a manager manages it; with this cleared, the
  // same window at depth 1 is refused.
  facts.managed = true;
  return facts;
}

// A tray icon's window made by `owner`, not yet taken by a tray: unmapped, at the top.
WindowFacts tray_icon(std::int64_t owner) {
  WindowFacts facts = top_level(owner);
  // Unmapped is enough to refuse an ordinary window. Being embeddable lifts that demand, but not
  // the ones on the owner, on override-redirect and on input-only windows.
  facts.viewable = false;
  facts.embeddable = true;
  return facts;
}

// The group has the single process 4100. An owner of 0, which means that none is known, is
// therefore no member either.
bool member(std::int64_t process) { return process == kMember; }

// Takes the facts by value and returns the altered copy, so one set of facts can serve as the base
// of several cases without one change reaching the next.
template <typename Change>
WindowFacts changed(WindowFacts facts, Change change) {
  change(facts);
  return facts;
}

TEST(WindowRule, AGroupHasStartedOnceAMemberShowsItsOwnMainWindow) {
  struct Case {
    const char* name;
    // The windows of a case are judged together, and one that counts is enough: a splash beside a
    // main window does not hold the result back.
    std::vector<WindowFacts> windows;
    bool shown;
  };
  const Case cases[] = {
      {"no window at all", {}, false},
      {"a member's top-level window, by the server's record", {top_level(kMember)}, true},
      {"by _NET_WM_PID alone, where the server keeps no record",
       {changed(top_level(kMember), [](WindowFacts& w) { w.client_process = 0; })},
       true},
      {"a sandboxed member: the server's record, whatever it says of itself",
       {changed(top_level(kMember), [](WindowFacts& w) { w.named_process = kInSandbox; })},
       true},
      {"a sandboxed number with no record names no member",
       {changed(top_level(kMember),
                [](WindowFacts& w) {
                  // With no record, the window's own word decides. It says 2, which is a number of
                  // the sandbox and not 4100, so no member is found.
                  w.client_process = 0;
                  w.named_process = kInSandbox;
                })},
       false},
      {"no _NET_WM_PID: the server's record is enough",
       {changed(top_level(kMember),
                [](WindowFacts& w) {
                  // The record still says 4100, and that is enough without a _NET_WM_PID.
                  w.named_process = 0;
                  w.named_here = false;
                })},
       true},
      {"no record and no _NET_WM_PID",
       {changed(top_level(kMember),
                [](WindowFacts& w) {
                  w.client_process = 0;
                  w.named_process = 0;
                })},
       false},
      {"_NET_WM_PID of another machine",
       {changed(top_level(kMember),
                [](WindowFacts& w) {
                  // named_process still says 4100, but as a number of another machine it must not
                  // be matched against the processes of this one.
                  w.client_process = 0;
                  w.named_here = false;
                })},
       false},
      {"the server's record outweighs a _NET_WM_PID that names a member",
       {changed(top_level(kStranger), [](WindowFacts& w) { w.named_process = kMember; })},
       false},
      {"a window of a process outside the group", {top_level(kStranger)}, false},
      // Every client through one relay (ssh -X): the record names the relay for each.
      {"a record of other numbers: _NET_WM_PID of this machine",
       {changed(top_level(kStranger),
                [](WindowFacts& w) {
                  // The record still holds 4200, which would outweigh the window's own word if it
                  // were ours. Marked as not ours it is set aside, and the 4100 that the window
                  // gives itself decides.
                  w.record_ours = false;
                  w.named_process = kMember;
                })},
       true},
      {"a record of other numbers and _NET_WM_PID of another machine",
       {changed(top_level(kStranger),
                [](WindowFacts& w) {
                  w.record_ours = false;
                  w.named_process = kMember;
                  w.named_here = false;
                })},
       false},
      // The launcher in a process namespace of its own: the record's number is the host's.
      {"a record of other numbers that happens to name a member",
       {changed(top_level(kMember),
                [](WindowFacts& w) {
                  // The opposite trap: the record says 4100, but in other numbers, so the match is
                  // chance. With named_process at 0 there is nothing else to go by, and the window
                  // has no owner.
                  w.record_ours = false;
                  w.named_process = 0;
                })},
       false},
      {"a splash screen",
       {changed(top_level(kMember), [](WindowFacts& w) { w.kind = WindowKind::kSplash; })},
       false},
      {"a tooltip, a dock or a popup",
       {changed(top_level(kMember), [](WindowFacts& w) { w.kind = WindowKind::kOther; })},
       false},
      {"an override-redirect window",
       {changed(top_level(kMember), [](WindowFacts& w) { w.override_redirect = true; })},
       false},
      {"an input-only window",
       {changed(top_level(kMember), [](WindowFacts& w) { w.input_output = false; })},
       false},
      {"a window not mapped, or inside one that is not",
       {changed(top_level(kMember), [](WindowFacts& w) { w.viewable = false; })},
       false},
      {"a dialog",
       {changed(top_level(kMember), [](WindowFacts& w) { w.kind = WindowKind::kDialog; })},
       true},
      {"a window typed normal",
       {changed(top_level(kMember), [](WindowFacts& w) { w.kind = WindowKind::kNormal; })},
       true},
      {"a splash first and then the main window",
       {changed(top_level(kMember), [](WindowFacts& w) { w.kind = WindowKind::kSplash; }),
        top_level(kMember)},
       true},
      {"a window listed only in the manager's client list, deeper than the walk goes",
       {changed(client_at(kDeepestClientDepth + 3, kMember),
                [](WindowFacts& w) { w.listed = true; })},
       true},
      {"a managed client inside the manager's frame", {frame(), client_at(1, kMember)}, true},
      {"a managed client at the deepest depth", {client_at(kDeepestClientDepth, kMember)}, true},
      {"a client deeper than the deepest depth",
       {client_at(kDeepestClientDepth + 1, kMember)},
       false},
      {"inside a frame, a member's window that no manager manages",
       {changed(client_at(1, kMember), [](WindowFacts& w) { w.managed = false; })},
       false},
      {"an override-redirect frame made by a member",
       {changed(frame(), [](WindowFacts& w) { w.client_process = kMember; })},
       false},
      {"a stranger's client inside a member's frame", {client_at(1, kStranger)}, false},
      // A program that lives in the tray shows no other window.
      {"a member's tray icon, waiting unmapped for a tray", {tray_icon(kMember)}, true},
      {"a member's tray icon, mapped in a tray",
       {changed(tray_icon(kMember),
                [](WindowFacts& w) {
                  w.viewable = true;
                  // Inside a tray's window the icon is at depth 1 and has no manager. An ordinary
                  // window would be refused there, but an embeddable one counts.
                  w.depth = 1;
                })},
       true},
      {"a stranger's tray icon", {tray_icon(kStranger)}, false},
      {"an embeddable popup",
       {changed(tray_icon(kMember), [](WindowFacts& w) { w.override_redirect = true; })},
       false},
      {"an embeddable input-only window",
       {changed(tray_icon(kMember), [](WindowFacts& w) { w.input_output = false; })},
       false},
  };
  // The case's name is printed with a failure, since the line number is the same for the whole
  // table.
  for (const Case& c : cases) EXPECT_EQ(shows_main_window(c.windows, member), c.shown) << c.name;
}

// may_hold_clients decides which windows the walk opens. An unmapped window can hold no viewable
// one, and a managed or listed window is already the client looked for. The depth limit fits the
// first test: a frame at kDeepestClientDepth stays shut because its children would lie one deeper,
// where a client is refused, while a client at that depth itself still counts.
TEST(WindowRule, TheWalkLooksInsideWindowsThatMayBeFramesAboveTheDeepestDepth) {
  struct Case {
    const char* name;
    WindowFacts facts;
    bool opened;
  };
  const Case cases[] = {
      {"a manager's frame", frame(), true},
      {"a frame that carries a process number itself",
       changed(frame(), [](WindowFacts& w) { w.named_process = kManager; }), true},
      {"a program's own top-level window, without a manager", top_level(kStranger), true},
      {"a frame inside a frame", changed(frame(), [](WindowFacts& w) { w.depth = 1; }), true},
      {"at the deepest depth",
       changed(frame(), [](WindowFacts& w) { w.depth = kDeepestClientDepth; }), false},
      {"a managed client", client_at(1, kMember), false},
      {"a window of the client list, already a client",
       changed(frame(), [](WindowFacts& w) { w.listed = true; }), false},
      {"a window not mapped", changed(frame(), [](WindowFacts& w) { w.viewable = false; }), false},
      {"an input-only window, which holds no drawn window",
       changed(frame(), [](WindowFacts& w) { w.input_output = false; }), false},
  };
  for (const Case& c : cases) EXPECT_EQ(may_hold_clients(c.facts), c.opened) << c.name;
}

TEST(WindowRule, TheOwnerIsTheServersRecordThenAWindowsOwnWordOnThisMachine) {
  // Both sources say 4100 here, and each check below changes them step by step.
  const WindowFacts recorded = top_level(kMember);
  // The record's 4100 wins over the 7 that the window gives itself.
  EXPECT_EQ(window_owner(changed(recorded, [](WindowFacts& w) { w.named_process = 7; })), kMember);
  // With the record at 0, the owner has to come from named_process, still 4100 and marked as of
  // this machine. The last two checks each take away one of these, and 0 is left, meaning no
  // owner.
  const WindowFacts unrecorded = changed(recorded, [](WindowFacts& w) { w.client_process = 0; });
  EXPECT_EQ(window_owner(unrecorded), kMember);
  EXPECT_EQ(window_owner(changed(unrecorded, [](WindowFacts& w) { w.named_here = false; })), 0);
  EXPECT_EQ(window_owner(changed(unrecorded, [](WindowFacts& w) { w.named_process = 0; })), 0);
}

TEST(WindowRule, AMemberConnectedToTheDisplayCountsOnlyByARecordOfThisLaunchersNumbers) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> clients;
    // False makes the whole list worthless, even where it holds 4100. In the list itself, 0 stands
    // for a client that the server could not tell, and matches no member.
    bool record_ours;
    bool connected;
  };
  const Case cases[] = {
      {"no client", {}, true, false},
      {"strangers and the manager", {kStranger, kManager}, true, false},
      {"a member among them", {kStranger, kMember, kManager}, true, true},
      {"clients the server could not tell", {0, 0}, true, false},
      // Through a relay or from another namespace the same number is another process.
      {"a member's number in a record of other numbers", {kMember}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(member_recorded({c.clients, c.record_ours}, member), c.connected) << c.name;
  }
}

// A shown window ends the starting whatever else holds. Without one, the X server's record of a
// member is enough by itself, while a connection known from the kernel needs the windows of that
// same display to be seen: x_seen does not help a member connected to Wayland. An awaited address
// takes the place of being seen, but not of being connected, so with no connection the answer
// stays false.
TEST(WindowRule, StillStartingWhileConnectedToADisplayWhoseWindowsAreSeenWithNoWindowYet) {
  struct Case {
    const char* name;
    // The cases fill this by position, so a change in the order of its fields would silently
    // change what they test. Those with six values leave the last, fetch_awaited, at its default.
    StartingSigns signs;
    bool starting;
  };
  // window_shown, recorded_connected, x_connected, x_seen, wayland_connected, wayland_seen,
  // fetch_awaited
  const Case cases[] = {
      {"nothing", {}, false},
      {"the X server's record", {false, true, false, false, false, false}, true},
      {"the kernel's, on X", {false, false, true, true, false, false}, true},
      {"the kernel's, on an X display not reached",
       {false, false, true, false, false, false},
       false},
      {"the kernel's, in sway or KWin", {false, false, false, false, true, true}, true},
      // A compositor that names no process: no window could ever end the wait.
      {"the kernel's, in a compositor whose windows are not seen",
       {false, false, false, true, true, false},
       false},
      {"connected, with a window shown", {true, true, true, true, true, true}, false},
      // An address that no member has connected anywhere for yet: a browser that has not
      // started, whether or not its windows can be seen.
      {"an address awaited, in a compositor whose windows are not seen",
       {false, false, false, false, true, false, true},
       true},
      {"an address awaited, on an X display not reached",
       {false, false, true, false, false, false, true},
       true},
      {"an address awaited, connected to no display",
       {false, false, false, true, false, true, true},
       false},
      {"an address awaited, with a window shown",
       {true, false, true, false, true, false, true},
       false},
  };
  for (const Case& c : cases) EXPECT_EQ(still_starting(c.signs), c.starting) << c.name;
}

}  // namespace
