// The single-instance guard on real sockets and lock files: the first copy
// listens, later ones hand their command line over and are answered, a
// socket left by a dead copy does not block the next start, and messages
// that are not ours are dropped without harming the listener.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include <gtest/gtest.h>

#include "vexlo/platform/single_instance.h"

namespace vexlo::platform {
namespace {

namespace fs = std::filesystem;

fs::path scratch(const char* name) {
  fs::path p = fs::path(std::getenv("VEXLO_TEST_TMP")) / name;
  fs::create_directories(p);
  return p;
}

struct Received {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<InstanceMessage> messages;
  void add(InstanceMessage m) {
    std::lock_guard lock(mutex);
    messages.push_back(std::move(m));
    cv.notify_all();
  }
};

TEST(SingleInstance, MessagesSurviveTheirEncoding) {
  const std::vector<InstanceMessage> cases = {
      {{"/usr/bin/vexlo"}, "/home/u"},
      {{"/usr/bin/vexlo", "", "--flag", "two words", "пример"}, ""},
      {{}, "/"},
  };
  for (const auto& m : cases) {
    auto decoded = decode_instance_message(encode_instance_message(m));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->args, m.args);
    EXPECT_EQ(decoded->working_directory, m.working_directory);
  }
  EXPECT_FALSE(decode_instance_message("").ok());
  EXPECT_FALSE(decode_instance_message("no terminator").ok());
  EXPECT_FALSE(decode_instance_message(std::string(kMaxInstanceMessage + 1, '\0')).ok());
}

TEST(SingleInstance, LaterStartsHandTheirCommandLineToTheFirst) {
  const fs::path folder = scratch("instance") / "vexlo";
  Received received;
  auto first = acquire_single_instance(folder, {{"vexlo"}, "/a"}, [&](InstanceMessage m) { received.add(std::move(m)); });
  ASSERT_TRUE(first.ok()) << first.error().message;
  ASSERT_TRUE(first->guard);
  EXPECT_FALSE(first->handed_over);
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  auto asked = query_running_instance(folder, "update-windows");
  ASSERT_FALSE(asked.ok()) << "a copy that knows no question answers none";
  EXPECT_EQ(asked.error().code, "SINGLE_INSTANCE");

  for (int i = 0; i < 2; ++i) {
    InstanceMessage mine{{"vexlo", "--start", std::to_string(i)}, "/work/" + std::to_string(i)};
    auto later = acquire_single_instance(folder, mine, [](InstanceMessage) { ADD_FAILURE() << "a later copy listens"; });
    ASSERT_TRUE(later.ok()) << later.error().message;
    EXPECT_FALSE(later->guard);
    EXPECT_TRUE(later->handed_over);
    EXPECT_TRUE(later->answered);
  }
  {
    std::unique_lock lock(received.mutex);
    ASSERT_EQ(received.messages.size(), 2u) << "answered only after the callback ran";
    EXPECT_EQ(received.messages[1].args, (std::vector<std::string>{"vexlo", "--start", "1"}));
    EXPECT_EQ(received.messages[1].working_directory, "/work/1");
  }

  // Once the first copy is gone, the next start is the first again.
  first->guard.reset();
  EXPECT_FALSE(fs::exists(folder / "instance.sock"));
  auto next = acquire_single_instance(folder, {{"vexlo"}, "/"}, ignore_second_instance);
  ASSERT_TRUE(next.ok());
  EXPECT_TRUE(next->guard);
}

TEST(SingleInstance, StaleSocketAndForeignMessagesDoNotBlock) {
  const fs::path folder = scratch("stale");
  // A socket file left behind by a copy that died: bound, never served.
  {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = (folder / "instance.sock").string();
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  Received received;
  auto first = acquire_single_instance(folder, {{"vexlo"}, "/"}, [&](InstanceMessage m) { received.add(std::move(m)); });
  ASSERT_TRUE(first.ok()) << first.error().message;
  ASSERT_TRUE(first->guard);

  // Something that is not a start of ours: no terminator, then a hang-up.
  {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = (folder / "instance.sock").string();
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::write(fd, "garbage", 7), 7);
    ::shutdown(fd, SHUT_WR);
    char c;
    EXPECT_EQ(::read(fd, &c, 1), 0) << "a malformed message is not answered";
    ::close(fd);
  }
  auto later = acquire_single_instance(folder, {{"vexlo", "x"}, "/"}, ignore_second_instance);
  ASSERT_TRUE(later.ok());
  EXPECT_TRUE(later->handed_over);
  EXPECT_TRUE(later->answered);
  std::lock_guard lock(received.mutex);
  ASSERT_EQ(received.messages.size(), 1u);
  EXPECT_EQ(received.messages[0].args, (std::vector<std::string>{"vexlo", "x"}));
}

}  // namespace
}  // namespace vexlo::platform

namespace vexlo::platform {
namespace {

// The developer's tools ask the running copy by name; a question it does
// not know, or no running copy, is an error, and a hand-over still works
// beside the questions.
TEST(SingleInstance, TheRunningCopyAnswersTheQuestionsItKnows) {
  const fs::path folder = scratch("instance-query") / "vexlo";
  EXPECT_FALSE(query_running_instance(folder, "update-windows").ok()) << "no copy runs yet";
  Received received;
  auto first = acquire_single_instance(
      folder, {{"vexlo"}, "/"}, [&](InstanceMessage m) { received.add(std::move(m)); },
      [](std::string_view name) -> std::optional<std::string> {
        if (name == "update-windows") return std::string(R"(["main","overlay-0"])");
        return std::nullopt;
      });
  ASSERT_TRUE(first.ok()) << first.error().message;

  struct Case {
    const char* question;
    std::optional<std::string> answer;
  };
  for (const Case& c : {Case{"update-windows", R"(["main","overlay-0"])"}, Case{"unknown", std::nullopt},
                        Case{"", std::nullopt}}) {
    SCOPED_TRACE(c.question);
    auto asked = query_running_instance(folder, c.question);
    ASSERT_EQ(asked.ok(), c.answer.has_value());
    if (c.answer) EXPECT_EQ(*asked, *c.answer);
    else EXPECT_EQ(asked.error().code, "SINGLE_INSTANCE");
  }
  auto later = acquire_single_instance(folder, {{"vexlo", "--x"}, "/w"}, ignore_second_instance);
  ASSERT_TRUE(later.ok());
  EXPECT_TRUE(later->answered);
  std::lock_guard lock(received.mutex);
  ASSERT_EQ(received.messages.size(), 1u) << "a question is not a start";
  EXPECT_EQ(received.messages[0].working_directory, "/w");
}

}  // namespace
}  // namespace vexlo::platform
