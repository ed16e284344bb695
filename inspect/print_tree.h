// The tree of facts that every inspector builds and renders either as
// indented text for people or as JSON for scripts, so that all of them
// print and escape the same way.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kv::image {

// A keyed child of a node; declared ahead so that a node can hold a list
// of them (a pair of a key and a still incomplete node is not allowed).
struct Item;

struct Node {
  enum class Kind {
    kObject,
    kArray,
    kText,
    kUtf8,
    kNumber,
    kSigned,
    kHex,
    kBool,
    kNull,
    kRaw
  } kind = Kind::kObject;
  // kText (bytes; non-ASCII shown as \xNN), kUtf8 (shown as it is), kRaw (a
  // JSON value, or text lines, from a describer)
  std::string text;
  // kNumber, kHex, kBool (0 or 1); kSigned keeps its two's complement here
  std::uint64_t number = 0;
  std::vector<Item> items;  // kObject (keys) and kArray (keys empty)

  // Defined below, once Item is complete: building a node needs it.
  static Node make(Kind kind, std::string text = {}, std::uint64_t number = 0);
  static Node object();
  static Node array();
  static Node str(std::string s);
  static Node utf8(std::string s);
  static Node num(std::uint64_t v);
  static Node integer(std::int64_t v);
  static Node hex(std::uint64_t v);
  static Node boolean(bool v);
  static Node none();  // JSON null: nothing of its own (a default, say)
  static Node raw(std::string s);
  Node& add(std::string key, Node n);
  Node& add(Node n);
};

struct Item {
  std::string first;  // the key
  Node second;
};

inline Node Node::make(Kind kind, std::string text, std::uint64_t number) {
  Node n;
  n.kind = kind;
  n.text = std::move(text);
  n.number = number;
  return n;
}
inline Node Node::object() { return {}; }
inline Node Node::array() { return make(Kind::kArray); }
inline Node Node::str(std::string s) { return make(Kind::kText, std::move(s)); }
inline Node Node::utf8(std::string s) { return make(Kind::kUtf8, std::move(s)); }
inline Node Node::num(std::uint64_t v) { return make(Kind::kNumber, {}, v); }
inline Node Node::integer(std::int64_t v) {
  return make(Kind::kSigned, {}, static_cast<std::uint64_t>(v));
}
inline Node Node::hex(std::uint64_t v) { return make(Kind::kHex, {}, v); }
inline Node Node::boolean(bool v) { return make(Kind::kBool, {}, v ? 1 : 0); }
inline Node Node::none() { return make(Kind::kNull); }
inline Node Node::raw(std::string s) { return make(Kind::kRaw, std::move(s)); }
inline Node& Node::add(Node n) { return add("", std::move(n)); }

inline Node& Node::add(std::string key, Node n) {
  items.push_back(Item{std::move(key), std::move(n)});
  return items.back().second;
}

// JSON (one line and a newline) or indented text.
std::string render(const Node& root, bool json);

}  // namespace kv::image
