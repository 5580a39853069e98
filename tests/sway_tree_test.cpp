#include "sway_tree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "window_rule.h"

namespace {

constexpr std::int64_t kMember = 4100;  // a process of the entry's group

// A tree as sway 1.7 answers GET_TREE, its fields cut to those that matter here, with `views`
// in a workspace's tiled nodes and `floating` among its floating ones.
std::string tree_with(const std::string& views, const std::string& floating = "") {
  return R"({"id":1,"type":"root","name":"root","nodes":[
    {"id":2147483647,"type":"output","name":"__i3","nodes":[
      {"id":2147483646,"type":"workspace","name":"__i3_scratch","nodes":[],"floating_nodes":[]}]},
    {"id":3,"type":"output","name":"HEADLESS-1","nodes":[
      {"id":4,"type":"workspace","name":"1","nodes":[)" +
         views + R"(],"floating_nodes":[)" + floating + R"(]}]}]})";
}

// A view of a program with process `pid`, of `shell` ("xdg_shell", "xwayland").
std::string view(std::int64_t pid, const std::string& shell = "xdg_shell") {
  return R"({"id":5,"type":"con","name":"Mozilla Firefox","pid":)" + std::to_string(pid) +
         R"(,"app_id":"firefox-esr","shell":")" + shell +
         R"(","visible":true,"nodes":[],)"
         R"("floating_nodes":[]})";
}

struct TreeCase {
  const char* name;
  std::string tree;
  bool ours;    // sway's process numbers are the launcher's
  bool member;  // a main window of the member is seen
};

class SwayTreeTest : public ::testing::TestWithParam<TreeCase> {};

TEST_P(SwayTreeTest, AMembersWindowCountsOnlyAsANativeViewInATreeOfOurNumbers) {
  const TreeCase& c = GetParam();
  const auto is_member = [](std::int64_t process) { return process == kMember; };
  EXPECT_EQ(shows_main_window(sway_windows(c.tree, c.ours), is_member), c.member);
}

const TreeCase kTreeCases[] = {
    {"Tiled", tree_with(view(kMember)), true, true},
    // sway floats dialogs and splash screens, and does not tell which.
    {"Floating", tree_with("", R"({"id":6,"type":"floating_con","pid":4100,"shell":"xdg_shell"})"),
     true, false},
    {"FloatingBesideTiled",
     tree_with(view(kMember), R"({"id":6,"type":"floating_con","pid":4200,"shell":"xdg_shell"})"),
     true, true},
    {"BesideOthers", tree_with(view(4200) + "," + view(kMember)), true, true},
    // Behind a tab, hidden from sight: the program has shown it.
    {"InATabbedContainer",
     tree_with(R"({"id":7,"type":"con","layout":"tabbed","pid":null,"nodes":[)" + view(4200) + "," +
               R"({"id":8,"type":"con","pid":4100,"shell":"xdg_shell","visible":false})" +
               R"(],"floating_nodes":[]})"),
     true, true},
    {"Stranger", tree_with(view(4200)), true, false},
    {"NoWindow", tree_with(""), true, false},
    // An X program's view: the look at the X display decides for it.
    {"Xwayland", tree_with(view(kMember, "xwayland")), true, false},
    // sway's numbers are of another process namespace than the launcher's.
    {"NotOurNumbers", tree_with(view(kMember)), false, false},
    {"CutShort", tree_with(view(kMember)).substr(0, 300), true, false},
    {"NotJson", "i3-ipc", true, false},
    {"Empty", "", true, false},
    {"PidAsText", tree_with(R"({"id":5,"type":"con","pid":"4100","shell":"xdg_shell"})"), true,
     false},
    {"NodesNotAList", R"({"id":1,"type":"root","nodes":{"pid":4100,"shell":"xdg_shell"}})", true,
     false},
};

INSTANTIATE_TEST_SUITE_P(Trees, SwayTreeTest, ::testing::ValuesIn(kTreeCases),
                         [](const ::testing::TestParamInfo<TreeCase>& info) {
                           return std::string(info.param.name);
                         });

// A tree nested deeper than sway ever nests is not walked to its end, so no reply can exhaust
// the stack.
TEST(SwayTree, AViewNestedDeeperThanSwayNestsIsPassedOver) {
  std::string tree = view(kMember);
  for (int level = 0; level < 100; ++level) {
    tree = R"({"type":"con","nodes":[)" + tree + "]}";
  }
  EXPECT_TRUE(sway_windows(tree, true).empty());
  std::string shallow = view(kMember);
  for (int level = 0; level < 10; ++level) shallow = R"({"type":"con","nodes":[)" + shallow + "]}";
  EXPECT_EQ(sway_windows(shallow, true).size(), 1u);
}

}  // namespace
