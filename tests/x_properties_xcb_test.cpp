// The readers of X window properties, on replies made here as the server would send them.
#include "x_properties_xcb.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The value of a property of 32-bit items.
struct Items {
  std::vector<std::uint32_t> items;
  PropertyValue value(xcb_atom_t type = XCB_ATOM_CARDINAL) const {
    // The length is in bytes, not items: three items give 12. A test can therefore shorten it to
    // end inside an item.
    return {type, 32, items.data(), static_cast<int>(items.size() * 4)};
  }
};

// The value of a property of 8-bit text.
PropertyValue text(const std::string& bytes) {
  // The size leaves out the string's terminating NUL, so a value carries a closing NUL only where
  // a case puts one into the string itself.
  return {XCB_ATOM_STRING, 8, bytes.data(), static_cast<int>(bytes.size())};
}

TEST(XProperties, AtomsAreNamedOnceInTheirOrder) {
  EXPECT_STREQ(kAtomNames[kPid], "_NET_WM_PID");
  EXPECT_STREQ(kAtomNames[kTypeSplash], "_NET_WM_WINDOW_TYPE_SPLASH");
  // Fixed names at both ends of the other types catch a name added to or dropped from the table
  // without its index, which would shift the rest.
  EXPECT_STREQ(kAtomNames[kFirstOtherType], "_NET_WM_WINDOW_TYPE_DESKTOP");
  EXPECT_STREQ(kAtomNames[kAtomCount - 1], "_NET_WM_WINDOW_TYPE_DND");
  for (std::size_t i = 0; i < kAtomCount; ++i) {
    // Starting at i + 1 compares each pair once and no name with itself. Two equal names would
    // give two indexes the same atom.
    for (std::size_t j = i + 1; j < kAtomCount; ++j) {
      EXPECT_STRNE(kAtomNames[i], kAtomNames[j]) << i << " and " << j;
    }
  }
}

TEST(XProperties, ReadsTheProcessAndTheClientListOnlyFrom32BitItems) {
  const Items pid{{4321}};
  EXPECT_EQ(read_pid(pid.value()), 4321);
  // The largest 32-bit value must come back positive; read through a signed 32-bit integer it
  // would be -1.
  EXPECT_EQ(read_pid(Items{{4294967295u}}.value()), 4294967295);
  EXPECT_EQ(read_pid(PropertyValue{}), 0) << "no such property";
  EXPECT_EQ(read_pid(Items{}.value()), 0) << "empty";
  const std::string bytes = "\x21\x10\x00\x00";
  EXPECT_EQ(read_pid(text(bytes)), 0) << "8-bit items";
  const Items clients{{0x400001, 0x600007, 0x800003}};
  EXPECT_EQ(read_windows(clients.value(XCB_ATOM_WINDOW)),
            (std::vector<xcb_window_t>{0x400001, 0x600007, 0x800003}));
  EXPECT_TRUE(read_windows(PropertyValue{}).empty());
  // A value cut inside its last item keeps the whole ones.
  PropertyValue cut = clients.value(XCB_ATOM_WINDOW);
  // Ten bytes are two whole items of four and half of the third, so 0x800003 must be dropped, not
  // read past the end.
  cut.length = 10;
  EXPECT_EQ(read_windows(cut), (std::vector<xcb_window_t>{0x400001, 0x600007}));
}

TEST(XProperties, AWindowIsManagedWhereWmStateIsSetAndEmbeddableWhereXembedInfoIs) {
  EXPECT_FALSE(read_managed(PropertyValue{}));
  PropertyValue state = Items{{1, 0}}.value();
  state.type = 300;  // WM_STATE's own atom, whatever its number
  EXPECT_TRUE(read_managed(state));
  EXPECT_FALSE(read_embeddable(PropertyValue{}));
  PropertyValue embed_info = Items{{0, 1}}.value();
  embed_info.type = 310;  // _XEMBED_INFO's own atom
  EXPECT_TRUE(read_embeddable(embed_info));
}

TEST(XProperties, TheKindIsTheFirstTypeThatIsKnown) {
  // Atoms as a server numbers them: each index's atom is 500 + index.
  std::vector<xcb_atom_t> atoms;
  for (std::size_t i = 0; i < kAtomCount; ++i) atoms.push_back(500 + static_cast<xcb_atom_t>(i));
  // Repeats the numbering of the vector above, so the two must change together.
  const auto atom = [](Atom index) { return 500 + static_cast<std::uint32_t>(index); };
  struct Case {
    const char* name;
    std::vector<std::uint32_t> types;
    WindowKind kind;
  };
  // The mixed lists fix the search order: an unknown atom or None is passed over and does not end
  // the search, and the first known type wins whatever follows it.
  const Case cases[] = {
      {"none", {}, WindowKind::kUntyped},
      {"normal", {atom(kTypeNormal)}, WindowKind::kNormal},
      {"dialog", {atom(kTypeDialog)}, WindowKind::kDialog},
      {"splash", {atom(kTypeSplash)}, WindowKind::kSplash},
      {"the first other type", {atom(kTypeDesktop)}, WindowKind::kOther},
      {"the last other type", {atom(kTypeDnd)}, WindowKind::kOther},
      {"tooltip", {atom(kTypeTooltip)}, WindowKind::kOther},
      {"an unknown type, then splash", {9999, atom(kTypeSplash)}, WindowKind::kSplash},
      {"splash first, then normal", {atom(kTypeSplash), atom(kTypeNormal)}, WindowKind::kSplash},
      {"None, then dialog", {XCB_NONE, atom(kTypeDialog)}, WindowKind::kDialog},
      {"only unknown types", {9998, 9999}, WindowKind::kUntyped},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_kind(Items{c.types}.value(XCB_ATOM_ATOM), atoms), c.kind) << c.name;
  }
  // An atom the server could not name is None, which no window's type can match.
  std::vector<xcb_atom_t> unnamed = atoms;
  // The window's list holds None as well, so a plain comparison would find 0 equal to 0 and answer
  // kNormal.
  unnamed[kTypeNormal] = XCB_NONE;
  EXPECT_EQ(read_kind(Items{{XCB_NONE}}.value(XCB_ATOM_ATOM), unnamed), WindowKind::kUntyped);
}

TEST(XProperties, TheClientMachineNamesThisOneExactly) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string machine;
    bool here;
  };
  // "desktop" and "des" rule out a comparison by prefix in either direction. The explicit length
  // of 5 keeps the NUL, which the string would otherwise stop at. Two empty names are equal, yet
  // an unknown machine must match nothing.
  const Case cases[] = {
      {"the same name", "desk", "desk", true},
      {"with its closing NUL", std::string("desk\0", 5), "desk", true},
      {"another machine", "server", "desk", false},
      {"a longer name that starts alike", "desktop", "desk", false},
      {"a shorter one", "des", "desk", false},
      {"this machine's name unknown", "", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_named_here(text(c.bytes), c.machine), c.here) << c.name;
  }
  EXPECT_FALSE(read_named_here(PropertyValue{}, "desk")) << "no such property";
  // In little-endian memory this item is the bytes 64 65 73 6b, the text "desk", so only the
  // property's type and format tell it from a match.
  EXPECT_FALSE(read_named_here(Items{{0x6b736564}}.value(), "desk")) << "32-bit items";
}

}  // namespace
