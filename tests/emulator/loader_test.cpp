#include "tests/support/plugin_test.h"

namespace plimbo::test {
namespace {

class LoaderTest : public PluginTest {};

TEST_F(LoaderTest, GameStartsCoversTheScreenAndStays) {
  EXPECT_EQ(start(), 1);
  EXPECT_FALSE(exited());
  EXPECT_EQ(calls("TAP_Osd_Create"), std::vector<std::string>{"TAP_Osd_Create(0,0,720,576,0,2)"});
  EXPECT_EQ(pixel(0, 0), 0xFF101010u);
}

}  // namespace
}  // namespace plimbo::test
