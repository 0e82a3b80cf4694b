/*
 * Goes through the picture table twice: first to hold each record's fields and size against the
 * table, then to hold two inflaters to the pixels that decode() reads independently from the same
 * payload.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "decoded_image.h"
#include "emulator/services/gd_payload.h"
#include "game/images/images.h"
#include "image_table.h"

TEST(ImageRecords, EveryRecordDescribesItsOwnPayload) {
  for (const ImageEntry& image : kImages) {
    SCOPED_TRACE(image.name);
    const GdRecord& r = *image.record;
    EXPECT_EQ(r.version, 1);
    EXPECT_EQ(r.reserved, 0);
    EXPECT_EQ(r.pixelFormat, 1);
    EXPECT_EQ(r.compression, 2);
    EXPECT_EQ(r.width, image.width);
    EXPECT_EQ(r.height, image.height);
    EXPECT_EQ(r.unpackedSize, uint32_t(image.width) * image.height * 4);
    EXPECT_TRUE(decode(r).has_value());
  }
}

// The PC build's inflater and the receiver build's portable one give every picture the
// pixels that a plain reading of its layout gives.
TEST(ImageRecords, EveryInflaterGivesThePixelsOfThePayload) {
  for (const ImageEntry& image : kImages) {
    SCOPED_TRACE(image.name);
    const GdRecord& r = *image.record;
    const std::optional<DecodedImage> reference = decode(r);
    // Stops here when decode() gives nothing, since the reference is dereferenced below.
    ASSERT_TRUE(reference);
    for (auto inflate : {emu::inflatePayload, emu::inflatePayloadPortably}) {
      // The record does not say how long its payload is, so the largest possible length is passed.
      const emu::Expected<emu::Image> decoded = inflate(r.payload, SIZE_MAX, r.width, r.height);
      ASSERT_TRUE(decoded) << decoded.error();
      EXPECT_EQ(decoded->pixels, reference->pixels);
    }
  }
}
