/*
 * Turns property values that were already fetched from the X server into window ids, a process id,
 * a window kind and yes-or-no answers. The readers of 32-bit properties go through one helper that
 * refuses any other format, so a missing or malformed value comes out as an empty list, 0 or
 * untyped.
 */
#include "x_properties_xcb.h"

#include <cstring>

const char* const kAtomNames[kAtomCount] = {
#define LAUNCHER_ATOM_NAME(index, name) name,
    LAUNCHER_X_ATOMS(LAUNCHER_ATOM_NAME)
#undef LAUNCHER_ATOM_NAME
};

namespace {

// The 32-bit items of `value`, or none where it holds another format.
std::vector<std::uint32_t> items_of(const PropertyValue& value) {
  if (value.format != 32 || value.data == nullptr || value.length < 4) return {};
  // The division drops a partial item at the end: 10 bytes give 2 items, and 8 bytes are copied.
  std::vector<std::uint32_t> items(static_cast<std::size_t>(value.length) / 4);
  std::memcpy(items.data(), value.data, items.size() * 4);
  return items;
}

}  // namespace

std::vector<xcb_window_t> read_windows(const PropertyValue& list) {
  const std::vector<std::uint32_t> items = items_of(list);
  return {items.begin(), items.end()};
}

std::int64_t read_pid(const PropertyValue& pid) {
  const std::vector<std::uint32_t> items = items_of(pid);
  return items.empty() ? 0 : items.front();
}

bool read_managed(const PropertyValue& state) { return state.type != XCB_NONE; }

bool read_embeddable(const PropertyValue& embed_info) { return embed_info.type != XCB_NONE; }

WindowKind read_kind(const PropertyValue& types, const std::vector<xcb_atom_t>& atoms) {
  // The lookups below index `atoms` by Atom, so a list of another size could be read past its end.
  if (atoms.size() != kAtomCount) return WindowKind::kUntyped;
  for (const xcb_atom_t type : items_of(types)) {
    // A type of 0 would match an entry of `atoms` that is itself XCB_NONE.
    if (type == XCB_NONE) continue;
    if (type == atoms[kTypeNormal]) return WindowKind::kNormal;
    if (type == atoms[kTypeDialog]) return WindowKind::kDialog;
    if (type == atoms[kTypeSplash]) return WindowKind::kSplash;
    for (std::size_t other = kFirstOtherType; other < kAtomCount; ++other) {
      if (type == atoms[other]) return WindowKind::kOther;
    }
  }
  return WindowKind::kUntyped;
}

bool read_named_here(const PropertyValue& client_machine, const std::string& machine) {
  if (client_machine.format != 8 || client_machine.data == nullptr || machine.empty()) {
    return false;
  }
  std::string name(static_cast<const char*>(client_machine.data),
                   static_cast<std::size_t>(client_machine.length));
  // Some programs count the name's closing NUL in.
  while (!name.empty() && name.back() == '\0') name.pop_back();
  return name == machine;
}
