// Renders the inspectors' tree of facts: indented text for people, JSON
// (through one writer) for scripts.
#include "inspect/print_tree.h"

#include <string_view>

#include "base/hex_text.h"
#include "base/json_text.h"
#include "base/printable.h"

namespace kv::image {
namespace {

// Texts are shown through printable(): byte texts (GBK) with every
// non-ASCII byte as \xNN, UTF-8 texts with their characters. In JSON a byte
// text is this same text as a string.
Json to_json(const Node& n) {
  switch (n.kind) {
    case Node::Kind::kText:
      return printable(n.text);
    case Node::Kind::kUtf8:
      return n.text;
    case Node::Kind::kNumber:
    case Node::Kind::kHex:
      return n.number;
    case Node::Kind::kSigned:
      return static_cast<std::int64_t>(n.number);
    case Node::Kind::kBool:
      return n.number != 0;
    case Node::Kind::kNull:
      return nullptr;
    case Node::Kind::kRaw: {
      // A describer's JSON value; anything else is kept as a text.
      Json value = Json::parse(n.text, nullptr, false);
      if (value.is_discarded()) return printable(n.text, true);
      return value;
    }
    case Node::Kind::kObject: {
      Json object = Json::object();
      for (const auto& [key, child] : n.items) object[printable(key)] = to_json(child);
      return object;
    }
    case Node::Kind::kArray: {
      Json array = Json::array();
      for (const auto& item : n.items) array.push_back(to_json(item.second));
      return array;
    }
  }
  return nullptr;
}

bool is_leaf(const Node& n) {
  return n.kind != Node::Kind::kObject && n.kind != Node::Kind::kArray &&
         n.kind != Node::Kind::kRaw;
}

std::string leaf_text(const Node& n) {
  if (n.kind == Node::Kind::kText) return printable(n.text);
  if (n.kind == Node::Kind::kUtf8) return printable(n.text, true);
  if (n.kind == Node::Kind::kHex) return hex_text(n.number);
  if (n.kind == Node::Kind::kSigned) return std::to_string(static_cast<std::int64_t>(n.number));
  if (n.kind == Node::Kind::kBool) return n.number != 0 ? "true" : "false";
  if (n.kind == Node::Kind::kNull) return "(none)";
  return std::to_string(n.number);
}

// An array of leaves fits one line when each leaf reads as one word: a
// space or an empty text would blur where one ends and the next begins.
bool fits_one_line(const Node& array) {
  if (array.kind != Node::Kind::kArray || array.items.empty()) return false;
  for (const auto& item : array.items) {
    if (!is_leaf(item.second)) return false;
    const std::string shown = leaf_text(item.second);
    if (shown.empty() || shown.find(' ') != std::string::npos) return false;
  }
  return true;
}

void render_text(const Node& n, int depth, std::string& out) {
  const std::string pad(static_cast<std::size_t>(depth) * 2, ' ');
  for (const auto& [key, child] : n.items) {
    out += pad + (key.empty() ? "-" : key + ":");
    if (is_leaf(child)) {
      // An empty text leaves the line at its key, with no trailing space.
      const std::string shown = leaf_text(child);
      out += (shown.empty() ? "" : " " + shown) + '\n';
    } else if (child.kind == Node::Kind::kRaw) {
      out += '\n';
      std::size_t start = 0;
      while (start < child.text.size()) {
        std::size_t end = child.text.find('\n', start);
        if (end == std::string::npos) end = child.text.size();
        out += pad + "  " + child.text.substr(start, end - start) + '\n';
        start = end + 1;
      }
    } else if (fits_one_line(child)) {
      for (const auto& item : child.items) out += ' ' + leaf_text(item.second);
      out += '\n';
    } else {
      out += child.items.empty() ? " (none)\n" : "\n";
      render_text(child, depth + 1, out);
    }
  }
}

}  // namespace

std::string render(const Node& root, bool json) {
  std::string out;
  if (json) {
    out = json_text(to_json(root)) + '\n';
  } else {
    render_text(root, 0, out);
  }
  return out;
}

}  // namespace kv::image
