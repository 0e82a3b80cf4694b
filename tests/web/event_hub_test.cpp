/*
 * Checks the hub that hands published lines to readers: which lines it keeps, what a reader that
 * fell behind is told, and what ends a wait. Lines are numbered from 0 in publishing order, and a
 * reader passes the number of the line it wants next.
 */
#include "emulator/frontends/web/event_hub.h"

#include <gtest/gtest.h>

#include <thread>

namespace emu::web {
namespace {

using std::chrono::milliseconds;

TEST(EventHub, ANewReaderGetsTheKeptLinesAndALateOneHearsWhatItMissed) {
  EventHub hub(3);
  for (const char* line : {"a", "b", "c", "d"}) hub.publish(line);
  EXPECT_EQ(hub.oldest(), 1u);
  EventHub::Batch batch = hub.read(hub.oldest(), milliseconds(0));
  EXPECT_EQ(batch.lines, (std::vector<std::string>{"b", "c", "d"}));
  EXPECT_EQ(batch.skipped, 0u);
  EXPECT_EQ(batch.next, 4u);

  // A reader still at line 0 lost "a" and one more line once "e" pushed "b" out.
  hub.publish("e");
  batch = hub.read(0, milliseconds(0));
  EXPECT_EQ(batch.skipped, 2u);
  EXPECT_EQ(batch.lines, (std::vector<std::string>{"c", "d", "e"}));

  batch = hub.read(5, milliseconds(1));  // nothing new: an empty batch once the wait ends
  EXPECT_TRUE(batch.lines.empty());
  EXPECT_EQ(batch.next, 5u);
}

TEST(EventHub, LongLinesPushOutOldOnesByTheirBytes) {
  EventHub hub(100, 10);
  for (const char* line : {"aaaa", "bbbb", "cccc"}) hub.publish(line);
  // Twelve bytes exceed the budget of ten; dropping "aaaa" leaves eight.
  EXPECT_EQ(hub.read(hub.oldest(), milliseconds(0)).lines, (std::vector<std::string>{"bbbb", "cccc"}));
  hub.publish(std::string(50, 'x'));  // above the budget alone: kept, alone
  EventHub::Batch batch = hub.read(0, milliseconds(0));
  EXPECT_EQ(batch.lines, (std::vector<std::string>{std::string(50, 'x')}));
  EXPECT_EQ(batch.skipped, 3u);
}

TEST(EventHub, PublishingAndClosingWakeAWaitingReader) {
  EventHub hub;
  std::thread writer([&] {
    std::this_thread::sleep_for(milliseconds(20));
    hub.publish("line");
  });
  EventHub::Batch batch = hub.read(0, std::chrono::minutes(1));
  writer.join();
  EXPECT_EQ(batch.lines, std::vector<std::string>{"line"});

  std::thread closer([&] {
    std::this_thread::sleep_for(milliseconds(20));
    hub.close();
  });
  batch = hub.read(1, std::chrono::minutes(1));
  closer.join();
  EXPECT_TRUE(batch.closed);
}

}  // namespace
}  // namespace emu::web
