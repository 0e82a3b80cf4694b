/*
 * Draws through the plug-in's own calls and checks the outcome from several sides: a region's
 * stored pixels through pixelsOf, the composed picture through screen and pixel, the synced
 * picture through the receiver's frame, and the complaints gathered in heard.logs. Source images
 * mostly come from pattern, and TestGd packs them into records that TAP_Osd_PutGd can draw. A
 * freed region handle is given out again, so tests that make a region in a loop delete it before
 * the next round.
 */
#include <cstring>

#include "emulator/services/loaded_segment.h"
#include "tests/emulator/test_plugins.h"
#include "tests/support/gd_payload.h"
#include "tests/support/plugin_test.h"

namespace plimbo::test {
namespace {

using ::testing::HasSubstr;

// Colours are 0xAARRGGBB. The half-transparent green tells a copy from a blend; an opaque colour
// comes out the same either way.
constexpr uint32_t kBlue = 0xFF0000FF, kRed = 0xFFFF0000, kHalfGreen = 0x8000FF00;

// An image record over a payload that the test owns.
struct TestGd {
  // The record holds only a bare pointer into this vector, so the vector has to live as long as
  // the record is drawn.
  std::vector<uint8_t> stream;
  GdRecord record{};

  explicit TestGd(const emu::Image& image) : stream(gdPayload(image.pixels)) {
    // The size counts unpacked bytes, four to a pixel: a 3x2 image gives 24. The payload stays
    // null only until point() fills it in.
    record = {1, 0, 1, 2, nullptr, uint32_t(image.pixels.size() * 4), uint16_t(image.width),
              uint16_t(image.height)};
    point();
  }
  // Has to run again after stream is given new contents, because the vector may then keep its
  // bytes elsewhere.
  void point() { record.payload = stream.data(); }
};

// Encodes the coordinates in the colour, so a pixel that lands in the wrong place is noticed:
// (2,1) becomes 0xFF3C1E07, from 2*30 = 0x3C in red and 1*30 = 0x1E in green. The fixed blue of 7
// keeps it different from kRed and kBlue.
emu::Image pattern(int w, int h) {
  emu::Image image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.at(x, y) = 0xFF000000u | uint32_t(x * 30 & 0xFF) << 16 | uint32_t(y * 30 & 0xFF) << 8 | 7;
  return image;
}

class ScreenTest : public PluginTest {
 protected:
  // A 10x10 region at 100,100 filled blue.
  uint16_t blueRegion() {
    uint16_t region = TAP_Osd_Create(100, 100, 10, 10, 0, 2);
    TAP_Osd_FillBox(region, 0, 0, 10, 10, kBlue);
    return region;
  }
  // Refers to the region's live pixels, so later draws show through it and it ends with the
  // region. Copy it to keep a state for comparison. The handle must name an existing region.
  const emu::Image& pixelsOf(uint16_t region) { return receiver().screen().region(region)->pixels; }
};

// The box starts at 5 and would reach 25, but the region ends at 10, so only screen pixels 105 to
// 109 turn red. The logged call keeps the arguments as they were passed, before clipping.
TEST_F(ScreenTest, FillIsClippedToTheRegion) {
  emu::Image live = screen();
  uint16_t region = TAP_Osd_Create(100, 100, 10, 10, 0, 2);
  EXPECT_EQ(TAP_Osd_FillBox(region, 5, 5, 20, 20, kRed), 0);
  EXPECT_EQ(pixel(104, 104), live.at(104, 104));  // transparent part of the region
  EXPECT_EQ(pixel(105, 105), kRed);
  EXPECT_EQ(pixel(109, 109), kRed);
  EXPECT_EQ(pixel(110, 110), live.at(110, 110));
  EXPECT_EQ(calls("TAP_Osd_FillBox"), std::vector<std::string>{"TAP_Osd_FillBox(1,5,5,20,20,0xFFFF0000)"});
}

TEST_F(ScreenTest, UnknownRegionsAndMisfitsDrawNothing) {
  emu::Image before = screen();
  EXPECT_NE(TAP_Osd_FillBox(9, 0, 0, 5, 5, kRed), 0);
  EXPECT_EQ(TAP_Osd_SaveBox(9, 0, 0, 5, 5), nullptr);
  EXPECT_NE(TAP_Osd_Delete(9), 0);
  // 700 + 21 = 721 is one column more than the 720 of the screen.
  EXPECT_EQ(TAP_Osd_Create(700, 0, 21, 10, 0, 2), 0);
  uint16_t region = TAP_Osd_Create(0, 0, 10, 10, 0, 2);
  // A box of 100000 by 100000 has 10^10 pixels, a count that no longer fits in 32 bits, so a size
  // computed in 32 bits would wrap to something that looks possible.
  EXPECT_EQ(TAP_Osd_SaveBox(region, 0, 0, 100000, 100000), nullptr);
  EXPECT_EQ(TAP_Osd_SaveBox(region, 0, 0, 0, 5), nullptr);
  // The region created above is still fully transparent, so the screen must match the earlier
  // picture although a region exists.
  EXPECT_EQ(screen(), before);
  // One complaint for each of the six refused calls; the successful TAP_Osd_Create adds none.
  EXPECT_EQ(heard.logs.size(), 6u);
  EXPECT_EQ(receiver().memory().liveBlocks(), 0u);
}

TEST_F(ScreenTest, PutGdCopiesWithFlagZeroAndBlendsWithFlagOne) {
  emu::Image image(2, 1);
  image.pixels = {kRed, kHalfGreen};
  TestGd gd(image);
  for (int flag : {0, 1}) {
    uint16_t region = blueRegion();
    EXPECT_EQ(TAP_Osd_PutGd(region, 3, 4, &gd.record, flag), 0);
    EXPECT_EQ(pixelsOf(region).at(3, 4), kRed);
    // Only this pixel depends on the flag: a copy stores the translucent value, alpha included,
    // while a blend mixes it with the blue beneath.
    EXPECT_EQ(pixelsOf(region).at(4, 4), flag ? emu::blendOver(kBlue, kHalfGreen) : kHalfGreen);
    EXPECT_EQ(pixelsOf(region).at(5, 4), kBlue);
    TAP_Osd_Delete(region);
  }
  // The record's address differs from run to run, so the log entry is matched by a pattern.
  EXPECT_THAT(calls("TAP_Osd_PutGd")[0], ::testing::MatchesRegex("TAP_Osd_PutGd\\(1,3,4,gd@0x[0-9a-f]+,0\\)"));
  EXPECT_TRUE(heard.logs.empty());
}

// Rows long enough for runs of opaque and of clear pixels, broken by translucent ones,
// drawn whole and cut by the region's edges on both sides.
TEST_F(ScreenTest, BlendedDrawsAreSourceOverAtEveryPixel) {
  emu::Image image(40, 3);
  for (int i = 0; i < 120; ++i) {
    const int x = i % 40;
    // Columns 0 to 11 are clear and 14 to 29 opaque, which gives the long runs. The rest mix by
    // index: i = 31 gives 31 % 7 = 3 and is translucent, i = 36 gives 36 % 5 = 1 and is clear, i =
    // 30 is opaque. Clear pixels after the first still carry colour bits, so copying them would
    // show.
    const uint32_t alpha = x < 12 ? 0 : x >= 14 && x < 30 ? 0xFF : i % 7 == 3 ? 0x80 : i % 5 == 1 ? 0 : 0xFF;
    image.pixels[i] = alpha << 24 | uint32_t(i * 40503u & 0xFFFFFF);
  }
  TestGd gd(image);
  // At 3 the 40 columns fit into the 45 of the region, at -9 the first nine are cut off on the
  // left, and at 20 only columns 0 to 24 remain before the right edge.
  for (int x : {3, -9, 20}) {
    SCOPED_TRACE(x);
    const uint16_t region = TAP_Osd_Create(0, 0, 45, 4, 0, 2);
    TAP_Osd_FillBox(region, 0, 0, 45, 4, 0xFF336699);
    TAP_Osd_PutGd(region, x, 1, &gd.record, 1);
    for (int y = 0; y < 3; ++y)
      for (int c = 0; c < 45; ++c) {
        // True where the image covers column c; elsewhere the fill colour must be untouched.
        const bool under = c - x >= 0 && c - x < 40;
        ASSERT_EQ(pixelsOf(region).at(c, 1 + y), under ? emu::blendOver(0xFF336699, image.at(c - x, y)) : 0xFF336699)
            << c << "," << y;
      }
    TAP_Osd_Delete(region);
  }
}

TEST_F(ScreenTest, PutGdIsClippedToTheRegion) {
  emu::Image image = pattern(4, 4);
  TestGd gd(image);
  uint16_t region = blueRegion();
  // Two columns fall off the left and two rows off the bottom, so region pixel (0,8) takes image
  // pixel (2,0), not (0,0).
  TAP_Osd_PutGd(region, -2, 8, &gd.record, 0);
  EXPECT_EQ(pixelsOf(region).at(0, 8), image.at(2, 0));
  EXPECT_EQ(pixelsOf(region).at(1, 9), image.at(3, 1));
  EXPECT_EQ(pixelsOf(region).at(2, 8), kBlue);
}

TEST_F(ScreenTest, BrokenRecordsDrawNothingAndSayWhy) {
  const emu::Image image = pattern(3, 2);
  // Each case spoils one thing in an otherwise valid 3x2 record of 24 bytes, and why is the text
  // its complaint must contain. With height 1 the size of 12 agrees with the record again, so only
  // inflating the stream reveals the mismatch.
  struct Case {
    const char* why;
    void (*breakIt)(TestGd&);
  } cases[] = {
      {"version 2", [](TestGd& g) { g.record.version = 2; }},
      {"pixel format 0", [](TestGd& g) { g.record.pixelFormat = 0; }},
      {"compression 1", [](TestGd& g) { g.record.compression = 1; }},
      {"unpacked size 20", [](TestGd& g) { g.record.unpackedSize = 20; }},
      {"inflates to more than 12 bytes", [](TestGd& g) { g.record.height = 1, g.record.unpackedSize = 12; }},
      {"not a zlib stream", [](TestGd& g) { g.stream[0] = 'Q'; }},
      {"without payload", [](TestGd& g) { g.record.payload = nullptr; }},
      {"inflates to 20 of 24 bytes", [](TestGd& g) {
         g.stream = zlibStream(std::vector<uint8_t>(20, 7));
         g.point();
       }},
      {"damaged", [](TestGd& g) { g.stream[2] |= 0x06; }},  // a block of the reserved type
  };
  for (const Case& c : cases) {
    // A fresh record for each case, so that no damage carries over to the next.
    TestGd gd(image);
    c.breakIt(gd);
    uint16_t region = blueRegion();
    heard.logs.clear();
    EXPECT_NE(TAP_Osd_PutGd(region, 0, 0, &gd.record, 1), 0) << c.why;
    // The whole region is compared: a stream that breaks off partway must not leave its first rows
    // behind.
    EXPECT_EQ(pixelsOf(region), emu::Image(10, 10, kBlue)) << c.why;
    ASSERT_EQ(heard.logs.size(), 1u) << c.why;
    EXPECT_THAT(heard.logs[0], HasSubstr(c.why));
    EXPECT_THAT(heard.logs[0], HasSubstr("TAP_Osd_PutGd(" + std::to_string(region) + ",0,0,gd@"));
    TAP_Osd_Delete(region);
  }
}

// An address inside a loaded program segment has a known extent, and the segment also tells
// whether its bytes can change. Heap memory belongs to no such segment and gets no answer.
TEST_F(ScreenTest, PayloadReadsAreBoundedByTheLoadedSegment) {
  static const uint8_t constant[64] = {1};
  static uint8_t variable[64];
  std::optional<emu::LoadedSegment> readOnly = emu::loadedSegmentOf(constant);
  std::optional<emu::LoadedSegment> writable = emu::loadedSegmentOf(variable);
  ASSERT_TRUE(readOnly && writable);
  EXPECT_GE(readOnly->extent, sizeof constant);
  EXPECT_FALSE(readOnly->writable);
  EXPECT_TRUE(writable->writable);
  std::vector<uint8_t> heap(64);
  EXPECT_FALSE(emu::loadedSegmentOf(heap.data()));
}

TEST_F(ScreenTest, PicturesOfAPlugInsConstantRecordsAreKeptWhileItStays) {
  ASSERT_EQ(start(probePlugin()), 1);
  const GdRecord* pixelGd = sym<const GdRecord>("_probePixelGd");
  // Drawing the same constant record twice must leave one kept picture, not two.
  for (int i = 0; i < 2; ++i) TAP_Osd_PutGd(1, 10, 10, pixelGd, 0);
  EXPECT_EQ(pixelsOf(1).at(10, 10), 0x80102030u);
  EXPECT_EQ(receiver().images().kept(), 1u);
  TestGd own(pattern(2, 2));  // the test's own records may change at any time
  TAP_Osd_PutGd(1, 0, 0, &own.record, 0);
  EXPECT_EQ(receiver().images().kept(), 1u);
  // The exit key ends the plug-in, and the pictures kept for its records must go with it.
  key(RKEY_Exit);
  EXPECT_EQ(receiver().images().kept(), 0u);
}

TEST_F(ScreenTest, SavedBoxesRestoreExactlyAndAreAccounted) {
  uint16_t region = TAP_Osd_Create(0, 0, 8, 8, 0, 2);
  TestGd gd(pattern(8, 8));
  TAP_Osd_PutGd(region, 0, 0, &gd.record, 0);
  emu::Image original = pixelsOf(region);

  // Only a 2x2 corner of this 4x4 box lies in the region. The block still has rows of four, so
  // region pixel (7,7) is at index 1 * 4 + 1, and index 2 stands for column 8, which is outside
  // and reads 0.
  uint32_t* block = TAP_Osd_SaveBox(region, 6, 6, 4, 4);  // half outside the region
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[0], original.at(6, 6));
  EXPECT_EQ(block[1 * 4 + 1], original.at(7, 7));
  EXPECT_EQ(block[2], 0u);  // outside
  EXPECT_EQ(receiver().memory().liveBlocks(), 1u);

  TAP_Osd_FillBox(region, 0, 0, 8, 8, kRed);
  TAP_Osd_RestoreBox(region, 6, 6, 4, 4, block);
  EXPECT_EQ(pixelsOf(region).at(6, 6), original.at(6, 6));
  EXPECT_EQ(pixelsOf(region).at(7, 7), original.at(7, 7));
  // The restore writes only inside its box, so the red just beside it stays.
  EXPECT_EQ(pixelsOf(region).at(5, 5), kRed);
  EXPECT_EQ(TAP_MemFree(block), 0);
  EXPECT_EQ(receiver().memory().liveBlocks(), 0u);

  // Saved boxes draw on the plug-in's heap, so an allocation made to fail yields a null block; the
  // fault strikes once and the next save succeeds.
  receiver().memory().failNth(1, false);
  EXPECT_EQ(TAP_Osd_SaveBox(region, 0, 0, 2, 2), nullptr);
  uint32_t* next = TAP_Osd_SaveBox(region, 0, 0, 2, 2);
  EXPECT_NE(next, nullptr);
  TAP_MemFree(next);
}

TEST_F(ScreenTest, RestoreRefusesABlockTooSmallForTheBox) {
  uint16_t region = blueRegion();
  auto* small = static_cast<uint32_t*>(TAP_MemAlloc(4 * 4));
  std::memset(small, 0, 16);
  uint32_t* saved = TAP_Osd_SaveBox(region, 0, 0, 10, 10);
  TAP_Osd_FillBox(region, 0, 0, 10, 10, kRed);
  // The box needs 10 * 10 * 4 = 400 bytes. The first block has 16, and the second pointer has only
  // 396 left after skipping one pixel.
  for (const uint32_t* block : {static_cast<const uint32_t*>(small), static_cast<const uint32_t*>(saved + 1)}) {  // short, or moved on
    heard.logs.clear();
    TAP_Osd_RestoreBox(region, 0, 0, 10, 10, block);
    EXPECT_EQ(pixelsOf(region), emu::Image(10, 10, kRed));
    EXPECT_THAT(heard.logs.at(0), HasSubstr("smaller"));
  }
  TAP_MemFree(small);
  TAP_MemFree(saved);
}

// The record itself is consistent, so only the length of the heap block shows that the stream is
// incomplete. What could be inflated before the cut must not be drawn either.
TEST_F(ScreenTest, APayloadInAHeapBlockIsReadNoFurtherThanTheBlock) {
  TestGd gd(pattern(3, 2));
  size_t cut = gd.stream.size() / 2;  // the block ends in the middle of the stream
  auto* block = static_cast<uint8_t*>(TAP_MemAlloc(uint32_t(cut)));
  std::memcpy(block, gd.stream.data(), cut);
  gd.record.payload = block;
  uint16_t region = blueRegion();
  EXPECT_NE(TAP_Osd_PutGd(region, 0, 0, &gd.record, 0), 0);
  EXPECT_EQ(pixelsOf(region), emu::Image(10, 10, kBlue));
  EXPECT_THAT(heard.logs.at(0), HasSubstr("nothing drawn"));
  TAP_MemFree(block);
}

TEST_F(ScreenTest, RegionsComposeInCreationOrderOverTheVideo) {
  uint16_t first = TAP_Osd_Create(0, 0, 20, 20, 0, 2);
  uint16_t second = TAP_Osd_Create(10, 10, 20, 20, 0, 2);
  TAP_Osd_FillBox(first, 0, 0, 20, 20, kRed);
  TAP_Osd_FillBox(second, 0, 0, 20, 20, kHalfGreen);
  // The video alone, without regions, gives the expected background under the translucent green.
  emu::Image live = receiver().channels().picture();
  EXPECT_EQ(pixel(5, 5), kRed);
  EXPECT_EQ(pixel(15, 15), emu::blendOver(kRed, kHalfGreen));
  EXPECT_EQ(pixel(25, 25), emu::blendOver(live.at(25, 25), kHalfGreen));
  emu::Image frame = screen();
  // Single pixels must agree with the full picture at the places where they could differ: inside
  // the overlap, at the last pixel of the second region, just past it, and in the far corner of
  // the screen.
  for (auto [x, y] : {std::pair{0, 0}, {15, 15}, {29, 29}, {30, 30}, {719, 575}}) {
    EXPECT_EQ(pixel(x, y), frame.at(x, y)) << x << "," << y;
  }

  // Handle 1 comes back, yet the region is drawn last: stacking follows the time of creation, not
  // the handle number.
  TAP_Osd_Delete(first);  // made again, it now lies on top
  first = TAP_Osd_Create(0, 0, 20, 20, 0, 2);
  TAP_Osd_FillBox(first, 0, 0, 20, 20, kRed);
  EXPECT_EQ(pixel(15, 15), kRed);
  EXPECT_EQ(first, 1);  // the freed handle is used again
  (void)second;
}

TEST_F(ScreenTest, RegionsStopAtTheLimitTheSettingsSet) {
  // Set before the start. The probe's own region counts, so two more fit and the next one is
  // refused.
  settings().regionLimit = 3;
  start(probePlugin());  // the probe makes one region of its own
  EXPECT_NE(TAP_Osd_Create(0, 0, 10, 10, 0, 2), 0);
  const uint16_t last = TAP_Osd_Create(0, 0, 10, 10, 0, 2);
  EXPECT_NE(last, 0);
  heard.logs.clear();
  EXPECT_EQ(TAP_Osd_Create(0, 0, 10, 10, 0, 2), 0);
  ASSERT_EQ(heard.logs.size(), 1u);
  EXPECT_THAT(heard.logs[0], HasSubstr("all 3 regions are in use"));
  TAP_Osd_Delete(last);
  EXPECT_EQ(TAP_Osd_Create(0, 0, 10, 10, 0, 2), last) << "a freed place is used again";
}

TEST_F(ScreenTest, VideoShowsTheChannelOrBlackWhenStopped) {
  emu::Image one = screen();
  TAP_Channel_Start(1, 0, 2);
  EXPECT_NE(screen(), one);
  TAP_Channel_Stop(1);
  EXPECT_EQ(screen(), emu::Image(720, 576, 0xFF000000));
}

// Compares two views: screen() composes the regions as they are now, while frame() lays the
// regions as last synced over the current video.
TEST_F(ScreenTest, TheFrameShowsTheRegionsAsTheLastSyncLeftThem) {
  const emu::Image video = receiver().frame();
  uint16_t region = blueRegion();
  uint16_t other = TAP_Osd_Create(300, 300, 20, 20, 0, 2);
  TAP_Osd_FillBox(other, 0, 0, 20, 20, kBlue);
  EXPECT_EQ(receiver().frame(), video) << "regions never synced do not show";
  TAP_Osd_Sync();
  ASSERT_EQ(heard.frames, 1);
  const emu::Image synced = screen();
  EXPECT_EQ(receiver().frame(), synced);

  // Every way of changing a region after the sync, in rows of their own.
  const emu::Image image = pattern(10, 2);
  TestGd gd(image);
  // Drawing uses rows 0 and 1, filling rows 4 and 5, and restoring rows 8 and 9, so no change
  // hides another. Deleting and creating regions must wait for the next sync as well.
  TAP_Osd_PutGd(region, 0, 0, &gd.record, 0);
  TAP_Osd_FillBox(region, 0, 4, 10, 2, kRed);
  uint32_t* block = TAP_Osd_SaveBox(region, 0, 4, 10, 2);
  TAP_Osd_RestoreBox(region, 0, 8, 10, 2, block);
  TAP_MemFree(block);
  TAP_Osd_Delete(other);
  uint16_t later = TAP_Osd_Create(200, 200, 5, 5, 0, 2);
  TAP_Osd_FillBox(later, 0, 0, 5, 5, kRed);
  EXPECT_EQ(receiver().frame(), synced);

  TAP_Osd_Sync();
  EXPECT_EQ(receiver().frame(), screen());
  // Region row 8 was reached only by the restore, so this red proves that the restored box was
  // synced.
  EXPECT_EQ(receiver().frame().at(100, 108), kRed);
  EXPECT_EQ(receiver().frame().at(300, 300), video.at(300, 300));
  // Guards the check below: if the video were already black here, stopping it would show no
  // difference.
  ASSERT_NE(video.at(0, 0), 0xFF000000u);
  TAP_Channel_Stop(1);  // the live video is live: it needs no sync
  EXPECT_EQ(receiver().frame().at(0, 0), 0xFF000000u);
}

// Runs without the fixture, on a bare receiver with only a sink. The complaint must still name the
// call with its arguments, and the valid record drawn afterwards adds no further line.
TEST(ImageRecordTest, WithoutACallLogABrokenRecordGetsOneComplaintAndDrawingGoesOn) {
  emu::Receiver receiver;
  RecordingSink heard;
  receiver.setSink(&heard);
  uint16_t region = TAP_Osd_Create(0, 0, 10, 10, 0, 2);
  TestGd broken(pattern(3, 2)), good(pattern(3, 2));
  broken.record.version = 2;
  EXPECT_NE(TAP_Osd_PutGd(region, 0, 0, &broken.record, 1), 0);
  EXPECT_EQ(TAP_Osd_PutGd(region, 0, 0, &good.record, 1), 0);
  ASSERT_EQ(heard.logs.size(), 1u);
  EXPECT_THAT(heard.logs[0], ::testing::StartsWith("TAP_Osd_PutGd(1,0,0,gd@"));
  EXPECT_THAT(heard.logs[0], HasSubstr("version 2"));
}

}  // namespace
}  // namespace plimbo::test
