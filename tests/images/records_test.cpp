/*
 * Compares each record's fields with the image table, then decodes its payload, so a wrong size or
 * damaged stream fails under that image's name.
 */
#include <gtest/gtest.h>

#include "decoded_image.h"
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
