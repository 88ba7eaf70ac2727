// The built-in media match what the page and the browser expect of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>

#include "intro/embedded_assets.h"

namespace kestrimora {
namespace {

// Each byte goes through uint8_t because char may be signed: 0xFF would otherwise widen to -1 and
// overwrite the higher bytes. The caller must make sure that four bytes exist at the offset.
uint32_t be32(std::string_view b, size_t at) {
  return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) | (uint32_t(uint8_t(b[at + 2])) << 8) |
         uint8_t(b[at + 3]);
}
uint16_t be16(std::string_view b, size_t at) { return uint16_t((uint8_t(b[at]) << 8) | uint8_t(b[at + 1])); }
uint16_t le16(std::string_view b, size_t at) { return uint16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8)); }
uint32_t le32(std::string_view b, size_t at) { return le16(b, at) | (uint32_t(le16(b, at + 2)) << 16); }

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

TEST(Assets, IconHoldsSixPngImagesInOrder) {
  const std::string_view ico = *embeddedAsset("icon.ico");
  ASSERT_EQ(le16(ico, 0), 0);
  ASSERT_EQ(le16(ico, 2), 1);  // icon
  ASSERT_EQ(le16(ico, 4), 6);
  const int sizes[] = {16, 24, 32, 48, 64, 128};
  for (int i = 0; i < 6; ++i) {
    // A 6-byte header is followed by 16-byte entries, so the third image's entry starts at 6 + 32
    // = 38.
    const size_t entry = 6 + 16 * i;
    // The size field is one byte, in which 256 is written as 0, hence the remainder; the sizes
    // listed here are unchanged by it.
    EXPECT_EQ(uint8_t(ico[entry]), sizes[i] % 256);
    EXPECT_EQ(uint8_t(ico[entry + 1]), sizes[i] % 256);
    EXPECT_EQ(le16(ico, entry + 6), 32);
    // The entry holds the image's length at 8 and its offset from the start of the file at 12.
    const std::string_view png = ico.substr(le32(ico, entry + 12), le32(ico, entry + 8));
    ASSERT_EQ(png.substr(0, 8), kPngSignature);
    // The 8-byte signature, chunk length and chunk type put the IHDR data at 16: width, then
    // height at 20, then the two bytes checked below.
    EXPECT_EQ(be32(png, 16), uint32_t(sizes[i]));  // IHDR width
    EXPECT_EQ(uint8_t(png[24]), 8);                // bit depth
    EXPECT_EQ(uint8_t(png[25]), 6);                // RGBA
  }
}

TEST(Assets, PosterIsABaselineJfifPictureWith420Sampling) {
  const std::string_view jpg = *embeddedAsset("splash.jpg");
  ASSERT_EQ(jpg.substr(0, 4), std::string_view("\xff\xd8\xff\xe0", 4));
  EXPECT_EQ(jpg.substr(6, 5), std::string_view("JFIF\0", 5));
  EXPECT_EQ(be16(jpg, 11), 0x0101);  // version 1.01
  bool sawFrame = false;
  // Starts after the two-byte start marker and hops from segment to segment. It has to stop at the
  // frame header, since the compressed data further on is not made of such segments.
  for (size_t at = 2; at + 4 < jpg.size() && !sawFrame;) {
    ASSERT_EQ(uint8_t(jpg[at]), 0xFF);
    const uint8_t marker = uint8_t(jpg[at + 1]);
    EXPECT_FALSE(marker == 0xC2 || marker == 0xC1) << "only baseline frames";
    if (marker == 0xC0) {
      sawFrame = true;
      // Counted from the marker: precision at 4, height at 5, width at 7, component count at 9.
      // Three bytes per component follow from 10, with the sampling in the middle one, hence 11,
      // 14 and 17.
      EXPECT_EQ(uint8_t(jpg[at + 4]), 8);
      EXPECT_EQ(be16(jpg, at + 5), 720);
      EXPECT_EQ(be16(jpg, at + 7), 1280);
      ASSERT_EQ(uint8_t(jpg[at + 9]), 3);
      EXPECT_EQ(uint8_t(jpg[at + 11]), 0x22);  // Y sampled 2x2
      EXPECT_EQ(uint8_t(jpg[at + 14]), 0x11);
      EXPECT_EQ(uint8_t(jpg[at + 17]), 0x11);
    }
    // The stored length counts its own two bytes but not the marker, so a segment at 2 with length
    // 16 leads to 20.
    at += 2 + be16(jpg, at + 2);
  }
  EXPECT_TRUE(sawFrame);
}

// Boxes of an ISO base media file, found by path ("moov/trak/mdia/...").
class Mp4 {
 public:
  // Indexes the whole file once. The boxes are views into the given bytes, which must outlive this
  // object.
  explicit Mp4(std::string_view bytes) : bytes_(bytes) { walk(0, bytes.size(), ""); }
  // Gives the contents without the 8-byte header, so offsets in the test start after it. An
  // unknown path gives an empty view.
  std::string_view box(const std::string& path) const {
    const auto found = boxes_.find(path);
    return found == boxes_.end() ? std::string_view() : found->second;
  }
  int count(const std::string& path) const { return int(counts_.count(path) ? counts_.at(path) : 0); }
  std::vector<std::string> topLevel;

 private:
  void walk(size_t from, size_t to, const std::string& parent) {
    static const std::string containers = "moov trak mdia minf stbl";
    for (size_t at = from; at + 8 <= to;) {
      const size_t size = be32(bytes_, at);
      const std::string type(bytes_.substr(at + 4, 4));
      const std::string path = parent.empty() ? type : parent + "/" + type;
      if (parent.empty()) topLevel.push_back(type);
      // emplace keeps the first box of a repeated path, while counts_ goes on counting; that is
      // how a second track would show.
      boxes_.emplace(path, bytes_.substr(at + 8, size - 8));
      ++counts_[path];
      if (containers.find(type) != std::string::npos) walk(at + 8, at + size, path);
      // Skips the box header, the version and flags, and the entry count: 8 + 4 + 4 bytes.
      if (type == "stsd") walk(at + 16, at + size, path);      // sample entries
      if (type == "avc1") walk(at + 8 + 78, at + size, path);  // after the visual entry
      // A size below 8 cannot cover the header, and a size of 0 would leave the loop standing
      // still.
      if (size < 8) break;
      at += size;
    }
  }
  std::string_view bytes_;
  std::map<std::string, std::string_view> boxes_;
  std::map<std::string, int> counts_;
};

TEST(Assets, SplashIsAFiveSecondBaselineH264VideoWithOneKeyFrame) {
  const Mp4 mp4(*embeddedAsset("splash.mp4"));
  ASSERT_GE(mp4.topLevel.size(), 3u);
  EXPECT_EQ(mp4.topLevel[0], "ftyp");
  EXPECT_EQ(mp4.topLevel[1], "moov") << "movie header ahead of the media data";
  const std::string_view ftyp = mp4.box("ftyp");
  EXPECT_EQ(ftyp.substr(0, 4), "isom");
  EXPECT_EQ(ftyp.substr(8), "isomiso2avc1mp41");

  EXPECT_EQ(mp4.count("moov/trak"), 1) << "one track, no audio";
  EXPECT_EQ(mp4.box("moov/trak/mdia/hdlr").substr(8, 4), "vide");
  const std::string_view mvhd = mp4.box("moov/mvhd");
  // The time scale is at 12 and the duration at 16. A scale of 1000 with a duration of 5000 would
  // pass; 5001 would fail the remainder check.
  EXPECT_EQ(be32(mvhd, 16) / be32(mvhd, 12), 5u) << "whole seconds";
  EXPECT_EQ(be32(mvhd, 16) % be32(mvhd, 12), 0u);

  const std::string_view tkhd = mp4.box("moov/trak/tkhd");
  // Width and height are the last two fields, in 16.16 fixed point, so 1280 is stored as
  // 0x05000000 and the shift drops the fraction.
  EXPECT_EQ(be32(tkhd, tkhd.size() - 8) >> 16, 1280u);
  EXPECT_EQ(be32(tkhd, tkhd.size() - 4) >> 16, 720u);

  const std::string_view avcC = mp4.box("moov/trak/mdia/minf/stbl/stsd/avc1/avcC");
  ASSERT_GE(avcC.size(), 4u);
  EXPECT_EQ(uint8_t(avcC[1]), 66) << "baseline";
  EXPECT_TRUE(uint8_t(avcC[2]) & 0x40) << "constrained";
  EXPECT_EQ(uint8_t(avcC[3]), 31) << "level 3.1";

  EXPECT_EQ(be32(mp4.box("moov/trak/mdia/minf/stbl/stsz"), 8), 150u) << "frames";
  const std::string_view stss = mp4.box("moov/trak/mdia/minf/stbl/stss");
  ASSERT_EQ(be32(stss, 4), 1u) << "one key frame";
  // Samples are numbered from 1, so this is the first frame.
  EXPECT_EQ(be32(stss, 8), 1u) << "at the start";
  const std::string_view mdhd = mp4.box("moov/trak/mdia/mdhd");
  // Duration / 150 is the ticks per frame, and 30 of them must make one second: 76800 / 150 * 30 =
  // 15360 fits a time scale of 15360.
  EXPECT_EQ(be32(mdhd, 16) / 150 * 30, be32(mdhd, 12)) << "30 frames per second";
}

}  // namespace
}  // namespace kestrimora
