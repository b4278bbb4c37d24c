// The Make action shared by the front ends: what escapes the build, where the device's warnings
// go, and the wait cursor around it all.

#include "builder/make_action.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/image_device.h"
#include "platform/host_file.h"
#include "tests/support/temp_image.h"

namespace dovrel {
namespace {

// Records everything in one list, in order, so that the tests can see what came when.
class ActionNotifier : public MakeNotifier {
 public:
  void notify(MessageKind kind, const std::string& text) override {
    events.push_back((kind == MessageKind::Error ? "error: " : "information: ") + text);
    if (on_notify) {
      auto hook = std::exchange(on_notify, nullptr);
      hook();
    }
  }
  void warn(const std::string& text) override { events.push_back("warning: " + text); }
  void show_busy(bool busy) override { events.push_back(busy ? "busy" : "idle"); }

  std::function<void()> on_notify;  // runs once, inside the first message
  std::vector<std::string> events;
};

class MakeActionTest : public ::testing::Test {
 protected:
  testing::TempFolder folder_;
  ImageBuildRequest request_{.source_folder = {},
                             .output_file = {},
                             .target_size_text = "4",
                             .add_checksum = false,
                             .volume_label = "MERIDOX",
                             .start_offset_text = "1"};
  ActionNotifier notifier_;
};

TEST_F(MakeActionTest, MessagesOfAnOrdinaryBuildComeBetweenBusyAndIdle) {
  const std::string source = folder_.file("source");
  std::filesystem::create_directory(source);
  request_.source_folder = source;
  request_.output_file = folder_.file("nand.img");
  EXPECT_TRUE(run_make_action(request_, notifier_));
  EXPECT_EQ(notifier_.events, (std::vector<std::string>{
                                  "busy", "information: \"" + request_.output_file + "\" was generated",
                                  "idle"}));

  notifier_.events.clear();
  request_.source_folder.clear();
  EXPECT_FALSE(run_make_action(request_, notifier_));
  EXPECT_EQ(notifier_.events, (std::vector<std::string>{
                                  "busy", "error: Please select source directory!", "idle"}));
}

// Whatever ends the build half way, the user is told, after the wait cursor is gone; nothing
// escapes to the front end.
struct EscapeCase {
  const char* what;
  std::function<void()> raise;
  std::string shown;
};

TEST_F(MakeActionTest, AnythingThatEscapesTheBuildIsShown) {
  const std::vector<EscapeCase> cases = {
      {"host file error", [] { throw HostFileError("/x/nand.img", "Disk quota exceeded"); },
       "\"/x/nand.img\": Disk quota exceeded"},
      {"standard exception", [] { throw std::runtime_error("vector too long"); },
       "The build stopped on an unexpected error: vector too long!"},
      {"out of memory", [] { throw std::bad_alloc(); },
       "The build stopped on an unexpected error: not enough memory!"},
      {"anything else", [] { throw 42; }, "The build stopped on an unexpected error!"},
  };
  for (const EscapeCase& c : cases) {
    ActionNotifier notifier;
    // The first message of the build raises, while the build holds the output file.
    notifier.on_notify = c.raise;
    EXPECT_FALSE(run_make_action(request_, notifier)) << c.what;
    EXPECT_EQ(notifier.events,
              (std::vector<std::string>{"busy", "error: Please select source directory!", "idle",
                                        "error: " + c.shown}))
        << c.what;
  }
}

// A write of the build's device that fails is shown through the action's notifier at once, before
// the build's own error. Run in a child: the writes fail under a file size limit, which must not
// be left on the test process.
TEST_F(MakeActionTest, DeviceWarningsReachTheNotifierAtOnce) {
  const std::string source = folder_.file("source");
  std::filesystem::create_directory(source);
  request_.source_folder = source;
  request_.output_file = folder_.file("nand.img");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit none{0, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &none) != 0) ::_exit(10);
    if (run_make_action(request_, notifier_)) ::_exit(11);
    if (notifier_.events.size() < 4) ::_exit(12);
    if (notifier_.events[1].rfind("warning: ", 0) != 0) ::_exit(13);
    if (notifier_.events[1].find(std::strerror(EFBIG)) == std::string::npos) ::_exit(14);
    if (notifier_.events[notifier_.events.size() - 2].rfind("error: ", 0) != 0) ::_exit(15);
    if (notifier_.events.back() != "idle") ::_exit(16);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed check number " << WEXITSTATUS(status);
}

}  // namespace
}  // namespace dovrel
