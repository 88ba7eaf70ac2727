#pragma once
// What an X server's replies hold. A server is another program, possibly
// another account's: the lengths it writes into a reply are believed only as
// far as the reply itself reaches, so that a lie can neither read past it nor
// make the launcher build something of the claimed size.
#include <xcb/xcb.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrimora {

// The bytes of a property's value that the reply holds: `length` counts the
// 4-byte words that follow the 32-byte header, and XCB read exactly that many.
inline size_t heldPropertyBytes(const xcb_get_property_reply_t& reply) {
  const uint64_t claimed = uint64_t{reply.value_len} * (reply.format / 8);
  return static_cast<size_t>(std::min<uint64_t>(claimed, uint64_t{reply.length} * 4));
}

// The children a tree reply holds, however many it claims.
inline std::vector<xcb_window_t> heldChildren(const xcb_query_tree_reply_t* tree) {
  if (!tree) return {};
  const xcb_window_t* first = xcb_query_tree_children(tree);
  return {first, first + std::min<size_t>(tree->children_len, size_t{tree->length})};
}

}  // namespace kestrimora
