/*
 * Checks a store that numbers published screens from 1 and hands them to readers as PNG files.
 * Each frame offers the whole picture and the box that differs from the frame before; both are
 * decoded again here and compared with the source pixels. Readers can take the latest frame, look
 * up a recent one by number or wait for a newer one, and a publish or a close from another thread
 * ends that wait.
 */
#include "emulator/frontends/web/frame_store.h"

#include <gtest/gtest.h>
#include <spng.h>

#include <thread>

namespace emu::web {
namespace {

using std::chrono::milliseconds;

// The RGBA pixels of a PNG file, decoded by the library the page's browser stands in for.
std::vector<uint8_t> decode(const std::string& png, spng_ihdr& header) {
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, png.data(), png.size());
  std::vector<uint8_t> pixels;
  size_t size = 0;
  // Any failure leaves the result empty, so callers check the size or the header before they index
  // pixels.
  if (spng_get_ihdr(ctx, &header) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0) {
    pixels.resize(size);
    if (spng_decode_image(ctx, pixels.data(), size, SPNG_FMT_RGBA8, 0) != 0) pixels.clear();
  }
  spng_ctx_free(ctx);
  return pixels;
}

TEST(FrameStore, AFrameIsEncodedAsThePixelsItHolds) {
  Image screen(720, 576, 0xFF101820);
  // Marks one pixel per row in a colour made from the row number, so swapped rows, columns or
  // channels show. Row 100 marks column 700 with 0xFF064064.
  for (int y = 0; y < 576; ++y) screen.at((y * 7) % 720, y) = 0xFF000000 | uint32_t(y) << 12 | uint32_t(y & 0xFF);
  FrameStore frames;
  frames.publish(42, screen);
  const auto frame = frames.latest();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->number(), 1u);
  EXPECT_EQ(frame->tick(), 42u);

  spng_ihdr header{};
  const std::vector<uint8_t> rgba = decode(frame->png(), header);
  ASSERT_EQ(rgba.size(), 720u * 576u * 4u);
  EXPECT_EQ(header.width, 720u);
  EXPECT_EQ(header.height, 576u);
  for (size_t i = 0; i < screen.pixels.size(); ++i) {
    // The decoder gives bytes in the order R, G, B, A, while the screen holds ARGB words. Alpha is
    // set to 255 here, so the decoded alpha is not compared.
    const uint32_t argb = 0xFF000000 | uint32_t(rgba[i * 4]) << 16 | uint32_t(rgba[i * 4 + 1]) << 8 | rgba[i * 4 + 2];
    ASSERT_EQ(argb, screen.pixels[i]) << "pixel " << i;
  }
  // Equal addresses show that the second call returned the same stored string.
  EXPECT_EQ(&frame->png(), &frames.latest()->png()) << "encoded once";
}

TEST(FrameStore, EachFrameKnowsTheBoxInWhichItDiffersFromTheOneBefore) {
  FrameStore frames;
  Image screen(64, 48, 0xFF000000);
  frames.publish(0, screen);
  EXPECT_EQ(frames.latest()->change(), (Box{0, 0, 64, 48})) << "the first frame is all change";
  frames.publish(1, screen);
  EXPECT_TRUE(frames.latest()->change().empty());
  EXPECT_TRUE(frames.latest()->changePng().empty());

  screen.at(10, 20) = 0xFFFF0000;
  screen.at(30, 5) = 0xFF00FF00;
  screen.at(63, 47) = 0xFF0000FF;
  frames.publish(2, screen);
  // The smallest box around the three pixels: columns 10 to 63 make 54 and rows 5 to 47 make 43.
  EXPECT_EQ(frames.latest()->change(), (Box{10, 5, 54, 43}));
  spng_ihdr header{};
  const std::vector<uint8_t> box = decode(frames.latest()->changePng(), header);
  ASSERT_EQ(header.width * header.height, 54u * 43u);
  EXPECT_EQ(box[0] << 16 | box[1] << 8 | box[2], 0);  // (10, 5): unchanged black
  // Positions count from the box's corner with 54 pixels to a row. Blue is its last pixel, at (42
  // * 54 + 53) * 4 = 9284 of 9288 bytes.
  const size_t red = (size_t(20 - 5) * 54 + (10 - 10)) * 4, blue = (size_t(47 - 5) * 54 + (63 - 10)) * 4;
  EXPECT_EQ(box[red] << 16 | box[red + 1] << 8 | box[red + 2], 0xFF0000);
  EXPECT_EQ(box[blue] << 16 | box[blue + 1] << 8 | box[blue + 2], 0x0000FF);
  EXPECT_EQ(changedBox(Image(2, 2), Image(3, 2)), (Box{0, 0, 3, 2}));

  // The last few frames stay at hand for readers that fell behind.
  for (uint32_t tick = 3; tick < 20; ++tick) frames.publish(tick, screen);
  EXPECT_EQ(frames.find(20)->number(), 20u);
  EXPECT_EQ(frames.find(13)->number(), 13u);
  EXPECT_EQ(frames.find(12), nullptr);
  EXPECT_EQ(encodeBox(screen, Box{}), "");
}

TEST(FrameStore, AWaitForANewerFrameEndsWithItOrWithTheNewestAtTheTimeout) {
  FrameStore frames;
  frames.publish(1, Image(4, 4));
  EXPECT_EQ(frames.newerThan(0, milliseconds(0))->number(), 1u);
  EXPECT_EQ(frames.newerThan(1, milliseconds(5))->number(), 1u);

  // The pause lets the reader start waiting first, but the test also passes if the frame arrives
  // before the wait.
  std::thread painter([&] {
    std::this_thread::sleep_for(milliseconds(20));
    frames.publish(2, Image(4, 4));
  });
  EXPECT_EQ(frames.newerThan(1, std::chrono::minutes(1))->number(), 2u);
  painter.join();

  std::thread closer([&] {
    std::this_thread::sleep_for(milliseconds(20));
    frames.close();
  });
  // No frame 3 ever comes: closing ends the wait early and returns the newest frame, as a timeout
  // does.
  EXPECT_EQ(frames.newerThan(2, std::chrono::minutes(1))->number(), 2u);
  closer.join();
}

}  // namespace
}  // namespace emu::web
