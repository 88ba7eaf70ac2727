// An X server's replies are read only as far as they reach, whatever lengths
// the server writes into them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "instance/x11_replies.h"

namespace kestrimora {
namespace {

// A reply as XCB hands it over: the header, then `words` 4-byte words.
template <class Reply>
std::vector<uint32_t> replyBuffer(const Reply& header, uint32_t words) {
  std::vector<uint32_t> buffer(sizeof(Reply) / 4 + words, 0x41414141);
  std::memcpy(buffer.data(), &header, sizeof header);
  return buffer;
}

TEST(X11Replies, APropertysLengthIsBelievedOnlyAsFarAsTheReplyReaches) {
  struct Case {
    const char* name;
    uint8_t format;
    uint32_t valueLen;  // as the server claims it, in items of the format
    uint32_t words;     // what the reply really holds
    size_t held;
  };
  const Case cases[] = {
      {"honest text", 8, 5, 2, 5},
      {"honest words", 32, 3, 3, 12},
      {"text of 4 GiB claimed", 8, 0xFFFFFFFF, 2, 8},
      {"words beyond the reply", 32, 1000, 1, 4},
      {"nothing held", 32, 7, 0, 0},
      {"no format", 0, 100, 4, 0},
  };
  for (const Case& c : cases) {
    xcb_get_property_reply_t header{};
    header.format = c.format;
    header.value_len = c.valueLen;
    header.length = c.words;
    const auto buffer = replyBuffer(header, c.words);
    EXPECT_EQ(heldPropertyBytes(*reinterpret_cast<const xcb_get_property_reply_t*>(buffer.data())), c.held) << c.name;
  }
}

TEST(X11Replies, ATreesChildrenAreThoseItHolds) {
  for (const auto& [claimed, words, held] : {std::tuple{2u, 2u, 2u}, {65535u, 3u, 3u}, {1u, 4u, 1u}}) {
    xcb_query_tree_reply_t header{};
    header.children_len = static_cast<uint16_t>(claimed);
    header.length = words;
    const auto buffer = replyBuffer(header, words);
    EXPECT_EQ(heldChildren(reinterpret_cast<const xcb_query_tree_reply_t*>(buffer.data())).size(), held) << claimed;
  }
  EXPECT_TRUE(heldChildren(nullptr).empty());
}

}  // namespace
}  // namespace kestrimora
