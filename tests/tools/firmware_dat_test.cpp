// The firmware description file writer: its text source and the bytes it writes.
#include <gtest/gtest.h>

#include <string>

#include "firmware_dat_source.h"

namespace {

TEST(FirmwareDatSource, ReadsTheDateAndTheModelsInOrder) {
  // One source covers a comment line, a blank line, leading space, a trailing comment, a CRLF
  // ending and a tab as separator. The second model holds the largest 16-bit and 32-bit values.
  const auto parsed = firmware_dat::parseSource(
      "# comment\n\n date 2010-11-18 # the gate's day\r\nmodel 22010 1\nmodel\t65535 4294967295\n");
  // Has to be fatal, because std::get throws when the variant holds the error instead.
  ASSERT_TRUE(std::holds_alternative<firmware_dat::Contents>(parsed));
  const auto& contents = std::get<firmware_dat::Contents>(parsed);
  EXPECT_EQ(contents.year, 2010);
  EXPECT_EQ(contents.month, 11);
  EXPECT_EQ(contents.day, 18);
  ASSERT_EQ(contents.models.size(), 2u);
  EXPECT_EQ(contents.models[0].systemId, 22010);
  EXPECT_EQ(contents.models[0].remoteType, 1u);
  EXPECT_EQ(contents.models[1].systemId, 65535);
  EXPECT_EQ(contents.models[1].remoteType, 4294967295u);
}

TEST(FirmwareDatSource, NamesTheLineOfTheFirstFault) {
  const struct {
    const char* source;
    int line;
    const char* mentions;
  } cases[] = {
      {"model 1 1\n", 0, "no date"},
      {"date 2011-01-01\nmodle 1 1\n", 2, "unknown word 'modle'"},
      {"date 2011-02-29\n", 1, "YYYY-MM-DD"},
      {"date 2012-13-01\n", 1, "YYYY-MM-DD"},
      {"date 2012-11\n", 1, "YYYY-MM-DD"},
      {"date 2012-11-0x1\n", 1, "YYYY-MM-DD"},
      {"date 2012-01-01\ndate 2012-01-02\n", 2, "line 1"},
      {"date 2012-01-01\nmodel 65536 1\n", 2, "0 to 65535"},
      {"date 2012-01-01\nmodel 1\n", 2, "system id"},
      {"date 2012-01-01\nmodel 1 -1\n", 2, "remote type"},
      {"date 2012-01-01\nmodel 7 1\nmodel 7 2\n", 3, "line 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const auto parsed = firmware_dat::parseSource(c.source);
    ASSERT_TRUE(std::holds_alternative<firmware_dat::SourceError>(parsed));
    const auto& error = std::get<firmware_dat::SourceError>(parsed);
    EXPECT_EQ(error.line, c.line);
    EXPECT_NE(error.message.find(c.mentions), std::string::npos) << error.message;
  }
  EXPECT_TRUE(std::holds_alternative<firmware_dat::Contents>(firmware_dat::parseSource("date 2012-02-29\n")))
      << "a leap day";
}

TEST(FirmwareDatFile, IsALittleEndianHeaderAndARecordPerModel) {
  // The header takes 20 bytes and each record 348, so the second record starts at 368. Bytes not
  // set below must be zero.
  std::string expected(20 + 2 * 348, '\0');
  // The explicit length is needed because the literal contains zero bytes, at the first of which
  // it would otherwise end. The date is stored as day 0x12, month 0x0B and year 0x07DA, low byte
  // first.
  expected.replace(0, 16, "\x78\x56\x34\x12\x12\x0B\xDA\x07\0\0\0\0\x02\0\0\0", 16);
  expected.replace(20, 2, "\xFA\x55");                  // the first record's system id
  expected.replace(20 + 320, 4, "\x01\0\0\0", 4);      // and its remote type
  expected.replace(368, 2, "\x34\x12");
  expected.replace(368 + 320, 4, "\x04\x03\x02\x01");
  EXPECT_EQ(firmware_dat::bytes({2010, 11, 18, {{0x55FA, 1}, {0x1234, 0x01020304}}}), expected);
}

}  // namespace
