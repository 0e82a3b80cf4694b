// plimbo-bench: every benchmark, then one table of each measurement against its anchor
// taken in the same run. The machine is shared and noisy: the table holds the processor
// time of this one thread, which waiting for a core does not lengthen, and the ratios say
// more than the times. `--receiver-tap=FILE` adds the size of the receiver-build
// plug-in to the table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/bench/bench_sizes.h"

namespace {

// Collects the processor time per iteration of every run while the console shows them.
class Collector : public benchmark::ConsoleReporter {
 public:
  // The library hands over finished runs here. Their times are stored first, then passed to the
  // base class, without which the console would show no results.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Aggregates such as a mean would count the same runs twice, and zero iterations would
      // divide by zero below. A benchmark whose runs are all dropped here gets no entry, so its
      // row says "not run".
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      // A benchmark that times a process of its own reports that process's processor time.
      const bool manual = run.run_name.time_type == "manual_time";
      // Both fields are totals over the run's iterations in seconds, whatever unit the benchmark
      // displays; 0.5 s over 1000 iterations is stored as 0.0005.
      const double seconds = manual ? run.real_accumulated_time : run.cpu_accumulated_time;
      // The key is the bare function name, without suffixes such as the iteration count, so it
      // matches the names in `kTimeRows`. Runs of one function with different arguments would
      // share one list.
      seconds_[run.run_name.function_name].push_back(seconds / double(run.iterations));
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The median over repetitions; nothing when the benchmark did not run.
  std::optional<double> seconds(const std::string& name) const {
    auto it = seconds_.find(name);
    if (it == seconds_.end()) return std::nullopt;
    // A copy, because `nth_element` reorders its input and this method is const. The list is not
    // empty: an entry is created together with its first time.
    std::vector<double> times = it->second;
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    // With an even count this is the upper of the two middle values: of four times, the third
    // smallest.
    return times[times.size() / 2];
  }

 private:
  std::map<std::string, std::vector<double>> seconds_;
};

// One table row comparing two benchmarks by name; the ratio is `measured` over `anchor`, so
// smaller is better.
struct TimeRow {
  const char* what;
  const char* measured;
  const char* anchor;     // null: `anchorSeconds` is the anchor
  double anchorSeconds;
  double limit;           // the ratio must not exceed it; 0: no target
};

// Names must equal the registered function names exactly. An unmatched one still compiles and
// shows up as a "not run" row.
constexpr TimeRow kTimeRows[] = {
    {"board 332x470, first draw (decode, blend) / libpng decoding its optimised PNG", "BM_BoardFirstDraw",
     "BM_BoardLibpngDecode", 0, 0.3},
    {"board, first draw / libdeflate inflating its payload alone", "BM_BoardFirstDraw", "BM_BoardPayloadInflateAlone",
     0, 0},
    {"board, first draw / the QOI first draw it replaced", "BM_BoardFirstDraw", "BM_BoardQoiFirstDraw", 0, 1.0},
    {"board, repeated blended draw / a plain copy of its rows", "BM_BoardDrawBlended", "BM_BoardPlainCopy", 0, 2.0},
    {"board, a plain source-over loop / a plain copy of its rows", "BM_BoardSourceOverLoop", "BM_BoardPlainCopy", 0,
     0},
    {"the prompt over the board / an inline integer blend of the covered box pixels", "BM_PromptOverBoard",
     "BM_PromptOverBoardInlineBlend", 0, 0.8},
    {"a long text on a bar / an inline integer blend of the covered box pixels", "BM_TextOnBar",
     "BM_TextOnBarInlineBlend", 0, 0},
    {"idle event, nothing due / an empty handler", "BM_IdleNothingDue", "BM_IdleEmptyHandler", 0, 0},
    {"idle event between attract lights / an empty handler", "BM_IdleBetweenAttractLights", "BM_IdleEmptyHandler",
     0, 0},
    {"published frame, sync and compose / a plain copy of a frame", "BM_PublishedFrame", "BM_FrameCopy", 0, 0},
    {"a frame for the page, PNG of a game screen / a plain copy of a frame", "BM_FramePng", "BM_FrameCopy", 0, 0},
    {"a whole won level-2 game, receiver-emu run --virtual-clock / the same game in one process", "BM_Level2Game",
     "BM_Level2InProcess", 0, 2.0},
};

// The unit is chosen before rounding: 0.00025 s gives "250.00 us", while a value just under a
// second can print as "1000.000 ms".
std::string duration(double seconds) {
  char text[32];
  if (seconds >= 1) {
    std::snprintf(text, sizeof text, "%.2f s", seconds);
  } else if (seconds >= 1e-3) {
    std::snprintf(text, sizeof text, "%.3f ms", seconds * 1e3);
  } else if (seconds >= 1e-6) {
    std::snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.1f ns", seconds * 1e9);
  }
  return text;
}

void row(const std::string& what, const std::string& measured, const std::string& anchor, double ratio,
         double limit) {
  char ratioText[16], limitText[24];
  std::snprintf(ratioText, sizeof ratioText, "%.2f", ratio);
  // The unrounded ratio is compared, so 0.301 against a limit of 0.3 prints "0.30" and still
  // "MISSED". The verdict is text in the table and does not change the exit code.
  if (limit > 0) {
    std::snprintf(limitText, sizeof limitText, "<= %.2f %s", limit, ratio <= limit ? "met" : "MISSED");
  } else {
    std::snprintf(limitText, sizeof limitText, "-");
  }
  std::printf("| %s | %s | %s | %s | %s |\n", what.c_str(), measured.c_str(), anchor.c_str(), ratioText, limitText);
}

// Fills the same five columns as `row`, the reason standing in the second, so the table keeps its
// shape.
void missing(const std::string& what, const char* why) { std::printf("| %s | %s | | | |\n", what.c_str(), why); }

void printTable(const Collector& times, const std::optional<std::filesystem::path>& receiverTap) {
  std::printf("\n| what | measured | anchor | ratio | target |\n|---|---|---|---|---|\n");
  const char* payloads = "image payloads, bytes / the same pictures as PNGs optimised by optipng -o7";
  // Loads the plug-in into another receiver, which happens after the benchmarks have finished and
  // so adds nothing to their times.
  if (std::optional<plimbo::bench::Bytes> bytes = plimbo::bench::payloadsAgainstOptimisedPngs()) {
    row(payloads, std::to_string(bytes->measured), std::to_string(bytes->anchor),
        double(bytes->measured) / double(bytes->anchor), 0.9);
  } else {
    missing(payloads, "the plug-in or the optimised PNGs are missing");
  }
  if (receiverTap) {
    constexpr uint64_t kLimit = 320'000;
    const std::string what = "receiver-build Plimbo.tap, bytes / 320,000";
    std::error_code error;
    // The overload with an error code does not throw. On failure the returned size is meaningless,
    // hence the check before it is used.
    const uint64_t size = std::filesystem::file_size(*receiverTap, error);
    if (error) {
      missing(what, ("cannot read " + receiverTap->string()).c_str());
    } else {
      // 304,000 bytes, for example, give 0.95 and meet the target of 1.0.
      row(what, std::to_string(size), std::to_string(kLimit), double(size) / double(kLimit), 1.0);
    }
  }
  for (const TimeRow& r : kTimeRows) {
    std::optional<double> measured = times.seconds(r.measured);
    // A fixed anchor is wrapped in an optional so that both kinds pass the same check below.
    std::optional<double> anchor = r.anchor ? times.seconds(r.anchor) : std::optional<double>(r.anchorSeconds);
    // A filter on the command line can leave out one side of a pair; without both times there is
    // no ratio.
    if (!measured || !anchor) {
      missing(r.what, "not run");
      continue;
    }
    // 3 ms against an anchor of 12 ms gives 0.25, which meets a limit of 0.3.
    row(r.what, duration(*measured), duration(*anchor), *measured / *anchor, r.limit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> receiverTap;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    constexpr std::string_view kFlag = "--receiver-tap=";
    // This flag is taken out before the library sees the arguments, as it would be reported as
    // unrecognized. If it is repeated, the last one counts. The program name at index 0 stays in
    // `args`, where the library expects it.
    if (std::string_view arg = argv[i]; arg.starts_with(kFlag)) {
      receiverTap = std::filesystem::path(std::string(arg.substr(kFlag.size())));
    } else {
      args.push_back(argv[i]);
    }
  }
  int count = int(args.size());
  // Removes the flags the library knows and lowers `count`; whatever is left after the program
  // name makes the next line end the program with 1.
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  Collector times;
  // The collector takes the place of the default console reporter and must be filled before
  // `printTable` reads it.
  benchmark::RunSpecifiedBenchmarks(&times);
  benchmark::Shutdown();
  printTable(times, receiverTap);
  return 0;
}
