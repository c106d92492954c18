// Where a question can be answered: the decisions as tables, the dialogue that follows
// them, and on the host the program itself with a terminal that nobody types into.
#include "platform/desktop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/test_platform.h"
#include "firmware/test_scratch.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace orvelt {
namespace {

TEST(BoxCanBeAnswered, OnlyOnAStationSomeoneSees) {
  const struct {
    const char* what;
    DesktopFacts facts;
    bool answerable;
  } cases[] = {
      {"nothing could be read", {}, true},
      {"an interactive desktop", {true, 1u, false, true}, true},
      {"a station nobody sees", {false, 1u, false, true}, false},
      {"session 0, where services run", {true, 0u, false, true}, false},
      {"session 0, its state unknown", {std::nullopt, 0u, false, std::nullopt}, false},
      {"WinPE's task sequence, in session 0", {true, 0u, true, std::nullopt}, true},
      {"WinPE, whatever its session reports", {true, 0u, true, false}, true},
      {"WinPE on a station nobody sees", {false, 0u, true, true}, false},
      {"a disconnected remote session", {true, 2u, false, false}, false},
      {"a disconnected session, its number unknown", {true, std::nullopt, false, false}, false},
      // Wine: the station is visible and WTS cannot be asked.
      {"the session's state unknown", {true, 1u, false, std::nullopt}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(boxCanBeAnswered(c.facts), c.answerable) << c.what;
}

TEST(AnswersNoWithoutReading, OnlyAConsoleOfItsOwnWhereNoBoxCanBeAnswered) {
  const struct {
    const char* what;
    bool boxCanBeAnswered;
    ConsoleInputFacts input;
    bool answersNo;
  } cases[] = {
      {"a console a service's launch made", false, {true, 1u}, true},
      {"an SSH or remote shell shares its console", false, {true, 2u}, false},
      {"a console whose processes cannot be counted", false, {true, std::nullopt}, false},
      {"a file or a pipe", false, {false, std::nullopt}, false},
      {"a box can be answered: the console is read", true, {true, 1u}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answersNoWithoutReading(c.boxCanBeAnswered, c.input), c.answersNo) << c.what;
  }
}

TEST(Dialogue, NobodyAtTheConsoleIsAnsweredNoWithoutReading) {
  const std::string said =
      "Are you sure you want to (re-)initialize contests?\n"
      "orvelt: nobody can answer a question here (no desktop that anyone sees, and a console of "
      "this process alone): the answer is No; -silent writes without asking\n"
      "Nothing was written.\n";
  for (bool console : {true, false}) {
    testing::TestRun run;
    run.desktopVisible = false;
    run.answerNoWithoutReading = true;
    run.standardInput.str("yes\n");
    std::vector<std::string> arguments{"-init"};
    if (console) arguments.insert(arguments.begin(), "-console");
    run.run(arguments);
    EXPECT_EQ(run.exitStatus, console ? 10 : 0);
    EXPECT_EQ(run.standardError.str(), said);
    EXPECT_EQ(run.standardInput.tellg(), 0) << "standard input was read";
    EXPECT_TRUE(run.machine.calls.size() == 2u);
    // -silent asks nothing, so it writes.
    testing::TestRun silent;
    silent.desktopVisible = false;
    silent.answerNoWithoutReading = true;
    silent.run({"-console", "-silent", "-init"});
    EXPECT_EQ(silent.exitStatus, 0);
    EXPECT_EQ(silent.machine.area(), testing::initializedArea());
  }
}

#ifndef _WIN32

// The host program with a pseudo-terminal as its standard input, which nobody types into
// unless the test does.
class HostProgramOnATerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing::freshTestFolder("terminal");
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
  }
  void TearDown() override { close(master_); }

  // Starts the program; the run's exit status, or -1 when it did not end within `limit`.
  pid_t start(const std::vector<std::string>& arguments, const std::vector<std::string>& settings) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, ptsname(master_), O_RDWR, 0);
    const std::string out = (folder_ / "out").string();
    const std::string err = (folder_ / "err").string();
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> words{ORVELT_HOST_PROGRAM};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = settings;
    environment.push_back("ORVELT_SIMULATED_FIRMWARE=" + (folder_ / "machine.bin").string());
    std::vector<char*> envp;
    for (std::string& setting : environment) envp.push_back(setting.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, ORVELT_HOST_PROGRAM, &actions, nullptr, argv.data(), envp.data()),
              0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  static int waitFor(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
  }

  std::string read(const char* name) const {
    std::ifstream file(folder_ / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }

  std::filesystem::path folder_;
  int master_ = -1;
};

TEST_F(HostProgramOnATerminal, WithoutADesktopTheQuestionEndsAtOnce) {
  for (const char* console : {"-console", ""}) {
    std::vector<std::string> arguments{"-init"};
    if (*console != 0) arguments.insert(arguments.begin(), console);
    const pid_t run = start(arguments, {"ORVELT_SIMULATED_DESKTOP=none"});
    EXPECT_EQ(waitFor(run, std::chrono::seconds(10)), *console != 0 ? 10 : 0)
        << "the question waited for the terminal";
    EXPECT_TRUE(
        read("err").ends_with("the answer is No; -silent writes without asking\n"
                              "Nothing was written.\n"))
        << read("err");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "machine.bin"));
  }
}

// Where a box can be answered, a terminal is someone's: its answer is read.
TEST_F(HostProgramOnATerminal, WithADesktopTheTerminalIsRead) {
  const pid_t run = start({"-console", "-init"}, {});
  EXPECT_EQ(waitFor(run, std::chrono::milliseconds(300)), -1) << "it did not wait for the answer";
  const pid_t answered = start({"-console", "-init"}, {});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(write(master_, "y\n", 2), 2);
  EXPECT_EQ(waitFor(answered, std::chrono::seconds(10)), 0) << read("err");
  EXPECT_EQ(read("out"), "The user information area was written.\n");
}

#endif

}  // namespace
}  // namespace orvelt
