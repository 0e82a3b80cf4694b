/*
 * Runs a plug-in against a folder of test cases and reports which pass. testCommand parses the
 * command line, collects the case folders and gives each to CaseRunner, which clears a work
 * folder, performs the run, and then checks its status, its event lines and its screenshots.
 * Failures travel as lists of text lines: an empty list means a pass, and the checks after a run
 * add to the same list, so one report can show several causes. Cases are run one after another in
 * sorted order.
 */
#include "emulator/frontends/headless/plugin_tests.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string_view>
#include <variant>
#include <vector>

#include "emulator/frontends/common/options.h"
#include "emulator/frontends/common/receiver_setup.h"
#include "emulator/frontends/common/scratch_disk.h"
#include "emulator/frontends/headless/run.h"
#include "emulator/frontends/headless/screen_compare.h"

namespace emu::headless {

using namespace emu::frontends;

namespace {

namespace fs = std::filesystem;

struct TestOptions {
  fs::path plugin;
  fs::path cases;
  fs::path work = "receiver-emu-test";
  bool rebaseline = false;
  std::vector<std::string> runOptions;  // handed to every case's run
};

// Gives nothing when the file cannot be opened, which the callers use to treat a case's optional
// files as absent. An empty file gives an empty string instead.
std::optional<std::string> readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Dropping the carriage return lets an expectation file with Windows line ends match event
    // lines that have none.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    result.push_back(std::move(line));
  }
  return result;
}

// Splits at any white space, line ends included, and knows no quotes, so a value with a blank in
// it cannot be written in a case's options file.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string word; in >> word;) result.push_back(word);
  return result;
}

// The case folders: DIR itself when it holds a script, else each folder in it that does.
std::vector<fs::path> findCases(const fs::path& dir) {
  if (fs::is_regular_file(dir / "script")) return {dir};
  std::vector<fs::path> cases;
  std::error_code ec;
  // With the error code, a folder that is missing or cannot be opened gives an empty loop rather
  // than an exception, and testCommand then reports that there are no cases.
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
    if (entry.is_directory() && fs::is_regular_file(entry.path() / "script")) cases.push_back(entry.path());
  }
  // Directory order is unspecified; sorting keeps the report the same from run to run.
  std::sort(cases.begin(), cases.end());
  return cases;
}

// What the events lack of the expectations, one line each.
std::vector<std::string> checkEvents(const std::vector<std::string>& expected, const std::vector<std::string>& events) {
  std::vector<std::string> failures;
  size_t next = 0;  // the first event line the next expectation may match
  int number = 0;
  for (const std::string& line : expected) {
    // Counted before blank lines and comments are skipped, so the number in a failure is the line
    // number in the expected file.
    ++number;
    if (line.empty() || line.starts_with('#')) continue;
    const std::string where = "expected:" + std::to_string(number) + ": ";
    const bool never = line.starts_with("!~ ");
    if (never || line.starts_with("~ ")) {
      std::regex pattern;
      try {
        // The prefix is cut off first: three characters for "!~ ", two for "~ ". A pattern that
        // does not compile fails its own line, and the lines after it are still checked.
        pattern = std::regex(line.substr(never ? 3 : 2), std::regex::ECMAScript);
      } catch (const std::regex_error& error) {
        failures.push_back(where + "not a regular expression (" + error.what() + ")");
        continue;
      }
      auto finds = [&pattern](const std::string& event) { return std::regex_search(event, pattern); };
      if (never) {
        // A ruled-out event is searched for in the whole output, not from `next`, and leaves
        // `next` alone. Its place among the expectations therefore makes no difference.
        auto found = std::find_if(events.begin(), events.end(), finds);
        if (found != events.end()) failures.push_back(where + "an event it rules out: " + *found);
        continue;
      }
      // Events between two matches are passed over, so an expectation need not name everything
      // that happens.
      auto found = std::find_if(events.begin() + long(next), events.end(), finds);
      if (found == events.end()) {
        failures.push_back(where + "no event line matches " + line.substr(2) + " after line " + std::to_string(next));
        continue;
      }
      next = size_t(found - events.begin()) + 1;
      continue;
    }
    // Without a prefix the line must equal the event line exactly, tick included.
    auto found = std::find(events.begin() + long(next), events.end(), line);
    if (found == events.end()) {
      failures.push_back(where + "no event line " + line + " after line " + std::to_string(next));
      continue;
    }
    next = size_t(found - events.begin()) + 1;
  }
  return failures;
}

// Keeps a reference to the options, which must outlive it.
class CaseRunner {
 public:
  explicit CaseRunner(const TestOptions& options) : options_(options) {}

  // Runs one case; the lines that say why it failed, none when it passed.
  std::vector<std::string> run(const fs::path& dir, const fs::path& work) {
    std::vector<std::string> failures;
    std::error_code ec;
    // Whatever the work folder held is deleted. compareShots takes every picture found there as a
    // shot of this run, so leftovers from an earlier one would be compared too.
    fs::remove_all(work, ec);
    fs::create_directories(work, ec);
    if (ec) return {"cannot make the folder " + work.string()};

    std::vector<std::string> args{"run", options_.plugin.string(), "--script", (dir / "script").string()};
    args.insert(args.end(), options_.runOptions.begin(), options_.runOptions.end());
    if (std::optional<std::string> caseOptions = readText(dir / "options")) {
      for (std::string& word : words(*caseOptions)) args.push_back(std::move(word));
    }
    // The pointers lead into the strings of `args`, so they are taken once that list is complete;
    // adding to it afterwards could move the strings and leave them dangling.
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    CommandLine line = parseCommandLine(argv);
    if (auto* error = std::get_if<UsageError>(&line)) return {"options: " + error->message};
    RunOptions* run = std::get_if<RunOptions>(&line);
    if (!run) return {"options: not options of run"};
    run->shotFolder = work;

    // A named disk is copied for each case, so that no case sees what another wrote.
    std::optional<ScratchDisk> disk;
    if (run->disk) {
      std::string error;
      disk = ScratchDisk::copyOf(*run->disk, error);
      if (!disk) return {error};
      run->disk = disk->root();
    }
    std::ostringstream events, errors;
    const int status = runPlugin(*run, events, errors);
    // Written before any check and whatever the status, so that a failing case leaves its events
    // to look at. The temporary stream closes the file at the end of the statement.
    std::ofstream(work / "events.jsonl", std::ios::binary) << events.str();
    // A bad status does not end the case: the events and shots it did produce are still checked.
    if (status != kExitDone) {
      failures.push_back("the run ended with status " + std::to_string(status) + ": " + errors.str());
    }
    if (std::optional<std::string> expected = readText(dir / "expected")) {
      for (std::string& failure : checkEvents(lines(*expected), lines(events.str()))) failures.push_back(failure);
    }
    compareShots(dir, work, failures);
    return failures;
  }

 private:
  void compareShots(const fs::path& dir, const fs::path& work, std::vector<std::string>& failures) {
    std::error_code ec;
    std::vector<fs::path> shots;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(work, ec)) {
      const fs::path& file = entry.path();
      // The ending "-difference" is kept for the pictures named further down, so a shot with such
      // a name is not compared.
      if (entry.is_regular_file() && file.extension() == ".png" && !file.stem().string().ends_with("-difference")) {
        // Names relative to the work folder serve for both sides: work/menu/a.png becomes
        // menu/a.png and is looked up as menu/a.png in the case.
        shots.push_back(fs::relative(file, work, ec));
      }
    }
    std::sort(shots.begin(), shots.end());
    for (const fs::path& shot : shots) {
      const fs::path baseline = dir / shot;
      // Taking baselines replaces the comparison, so a changed picture is no failure here. If the
      // folder could not be made, the copy fails as well, and its error is the one reported.
      if (options_.rebaseline) {
        fs::create_directories(baseline.parent_path(), ec);
        fs::copy_file(work / shot, baseline, fs::copy_options::overwrite_existing, ec);
        if (ec) failures.push_back("cannot write the baseline " + baseline.string());
        continue;
      }
      if (!fs::exists(baseline)) {
        failures.push_back(shot.string() + ": no baseline in the case (--rebaseline takes it)");
        continue;
      }
      fs::path difference = work / shot;
      difference.replace_filename(shot.stem().string() + "-difference.png");
      // Three results: an error, a text that describes the mismatch, or an empty text for equal
      // pictures. The first two fail the case.
      Expected<std::string> compared = compareScreens(baseline, work / shot, difference);
      if (!compared) {
        failures.push_back(compared.error());
      } else if (!compared->empty()) {
        failures.push_back(*compared);
      }
    }
    // The opposite direction: a baseline without a shot fails the case, or a script that stopped
    // taking a picture would go unnoticed. This also holds with --rebaseline, which does not
    // delete old baselines.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir, ec)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".png") continue;
      const fs::path name = fs::relative(entry.path(), dir, ec);
      if (std::find(shots.begin(), shots.end(), name) == shots.end()) {
        failures.push_back(name.string() + ": a baseline the script took no shot for (take the shot, or remove it)");
      }
    }
  }

  const TestOptions& options_;
};

// Gives the options, or the message for the user as a string.
std::variant<TestOptions, std::string> parseTestOptions(std::span<const char* const> args) {
  TestOptions options;
  std::vector<std::string_view> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--rebaseline") {
      options.rebaseline = true;
    } else if (arg == "--work" || arg.starts_with("--work=")) {
      if (arg == "--work" && i + 1 == args.size()) return std::string("option --work needs a value");
      // The separate form also consumes the following argument; 7 is the length of "--work=".
      options.work = arg == "--work" ? std::string_view(args[++i]) : arg.substr(7);
    } else if (arg == "--script" || arg == "--record") {
      return "option " + std::string(arg) + " is a case's own (its script file)";
    } else if (arg.starts_with("--")) {
      // Whether such an option takes a value is not known here. In "p.tap cases --system-id 5" the
      // 5 is a third plain word and follows its option into the list. Ahead of the plug-in it
      // would be taken for the plug-in itself, so there the value has to be joined with an equals
      // sign.
      options.runOptions.emplace_back(arg);  // the run's, checked when a case is run
    } else if (positional.size() < 2) {
      positional.push_back(arg);
    } else {
      options.runOptions.emplace_back(arg);  // the value of a run option
    }
  }
  if (positional.size() != 2) return std::string("test takes a plug-in file and a folder of cases");
  options.plugin = positional[0];
  options.cases = positional[1];
  return options;
}

}  // namespace

std::string testUsage() {
  return "Usage: receiver-emu test PLUGIN DIR [--rebaseline] [--work FOLDER] [options of run]\n"
         "\n"
         "Runs a plug-in's tests: DIR is one case, when it holds a script, or a folder of\n"
         "cases, each a folder that holds:\n"
         "  script      the run's script (receiver-emu --help); its shots are named relative\n"
         "              to the case (\"shot board.png\")\n"
         "  expected    (optional) what the events must show, one line each, in order: an\n"
         "              event line as run prints it, matched whole; \"~ REGEX\" for the next\n"
         "              event line the regular expression finds; \"!~ REGEX\" for one no event\n"
         "              line may match. Blank lines and lines starting with # are skipped.\n"
         "  options     (optional) further options of run for this case, on one line\n"
         "  NAME.png    the baseline of the shot NAME.png, compared pixel for pixel\n"
         "A case passes when its run ends with status 0, every expected line is found and\n"
         "every shot equals its baseline. The options of run (--virtual-clock, --disk, ...)\n"
         "apply to every case; --disk DIR is copied afresh for each case.\n"
         "\n"
         "  --work FOLDER  where each case's shots, events (events.jsonl) and difference\n"
         "                 pictures go, a folder per case (default ./receiver-emu-test)\n"
         "  --rebaseline   take every shot as the case's new baseline\n"
         "\n"
         "It prints a line per case and a summary line. Exit status: 0 when every case\n"
         "passed, 1 when one failed, 2 for a bad command line or a folder without cases.\n";
}

int testCommand(std::span<const char* const> args, std::ostream& out, std::ostream& errors) {
  if (std::any_of(args.begin(), args.end(), [](std::string_view a) { return a == "--help" || a == "-h"; })) {
    out << testUsage();
    return kExitDone;
  }
  auto parsed = parseTestOptions(args);
  if (auto* error = std::get_if<std::string>(&parsed)) {
    report(errors, *error + " (see receiver-emu test --help)");
    return kExitBadInput;
  }
  TestOptions& options = std::get<TestOptions>(parsed);
  // Each case runs on virtual time unless it says otherwise: what it shows is then the same
  // on every machine.
  if (std::find(options.runOptions.begin(), options.runOptions.end(), "--virtual-clock") == options.runOptions.end()) {
    // Put at the front, where it cannot come between an option and its separate value.
    options.runOptions.insert(options.runOptions.begin(), "--virtual-clock");
  }
  const std::vector<fs::path> cases = findCases(options.cases);
  if (cases.empty()) {
    report(errors, "no test cases in '" + options.cases.string() + "' (a case is a folder with a script)");
    return kExitBadInput;
  }
  CaseRunner runner(options);
  int failed = 0;
  for (const fs::path& dir : cases) {
    // A path with a closing slash has an empty file name: "cases/board/" takes "board" from its
    // parent path, as "cases/board" does directly.
    const std::string name = dir.filename().empty() ? dir.parent_path().filename().string() : dir.filename().string();
    std::vector<std::string> failures = runner.run(dir, options.work / name);
    out << (failures.empty() ? "PASS " : "FAIL ") << name << "\n";
    for (const std::string& failure : failures) out << "  " << failure << "\n";
    // Counts cases, not failure lines, so that passed and failed add up to the number of cases in
    // the summary.
    failed += failures.empty() ? 0 : 1;
  }
  out << "receiver-emu test: " << cases.size() << (cases.size() == 1 ? " case, " : " cases, ")
      << cases.size() - size_t(failed) << " passed, " << failed << " failed"
      << (options.rebaseline ? " (baselines taken)" : "") << "\n";
  return failed == 0 ? kExitDone : kExitFailed;
}

}  // namespace emu::headless
