#include "sway_tree.h"

#include <cstdint>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

// How deep a tree is walked: sway nests containers a few levels (root, output, workspace,
// split containers); a reply nested deeper is no tree of sway's, and walking it could exhaust
// the stack.
constexpr int kDeepestNode = 64;

const Json* field(const Json& node, const char* name) {
  const auto found = node.find(name);
  return found == node.end() ? nullptr : &*found;
}

bool is_text(const Json* value, const char* text) {
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == text;
}

// The facts of `node` where it is a view of the xdg-shell, a Wayland program's top-level window.
void parse_view(const Json& node, bool record_ours, std::vector<WindowFacts>& windows) {
  const Json* pid = field(node, "pid");
  if (!is_text(field(node, "shell"), "xdg_shell") || pid == nullptr || !pid->is_number_integer()) {
    return;
  }
  WindowFacts facts;
  const Json* id = field(node, "id");
  if (id != nullptr && id->is_number_unsigned()) {
    facts.window = static_cast<std::uint32_t>(id->get<std::uint64_t>());
  }
  // sway puts a view in its tree as the program maps it, and keeps it there while hidden
  // behind a tab or on another workspace: it has been shown.
  facts.listed = true;
  facts.viewable = true;
  facts.input_output = true;
  facts.managed = true;
  // sway floats a new window that has a parent (a dialog) or a fixed size (a splash screen, as
  // LibreOffice's launcher shows one 0.7 s before its main window), and says nothing more of
  // its kind. A splash would end the wait long before its program takes anything, so a
  // floating window counts as neither, and only a tiled one as a main window.
  facts.kind =
      is_text(field(node, "type"), "floating_con") ? WindowKind::kOther : WindowKind::kNormal;
  facts.client_process = pid->get<std::int64_t>();
  facts.record_ours = record_ours;
  windows.push_back(facts);
}

void walk(const Json& node, int depth, bool record_ours, std::vector<WindowFacts>& windows) {
  if (!node.is_object() || depth > kDeepestNode) return;
  parse_view(node, record_ours, windows);
  for (const char* children : {"nodes", "floating_nodes"}) {
    const Json* list = field(node, children);
    if (list == nullptr || !list->is_array()) continue;
    for (const Json& child : *list) walk(child, depth + 1, record_ours, windows);
  }
}

}  // namespace

std::vector<WindowFacts> sway_windows(const std::string& tree, bool record_ours) {
  // Without exceptions: a malformed reply parses to a discarded value.
  const Json root = Json::parse(tree, nullptr, false);
  std::vector<WindowFacts> windows;
  walk(root, 0, record_ours, windows);
  return windows;
}
