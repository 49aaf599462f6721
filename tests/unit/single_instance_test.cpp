/*
 * Checks that one instance runs per data folder and that a later launch passes its arguments and
 * working folder to it. instance_claim yields an error, a listener for the launch that becomes the
 * instance, or HandedOver for one that found an instance running. The listener holds the claim for
 * as long as it lives, and its callback receives hand-overs once start has been called. The tests
 * also look below that interface, at the folder's mode, the socket file and raw bytes on the
 * socket. The last test covers how the folder itself is chosen from the environment.
 */
#include "platform/single_instance.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace fennimar {
namespace {

namespace fs = std::filesystem;

// dir_ is a path and not yet a folder: instance_claim creates it when it is absent. The three
// members build on one another, so their order matters.
class SingleInstanceTest : public ::testing::Test {
  protected:
    test::TempDir tmp_;
    const fs::path root_ = tmp_.path();
    const fs::path dir_ = root_ / "run";
};

// Gives null both for a failed claim and for one that was handed over, so a non-null result means
// that this launch became the instance. The claim is taken by value so that the listener can be
// moved out of it.
std::unique_ptr<InstanceListener> as_listener(Result<InstanceClaim> claim) {
    if (!claim) return nullptr;
    auto* l = std::get_if<std::unique_ptr<InstanceListener>>(&*claim);
    return l ? std::move(*l) : nullptr;
}

TEST_F(SingleInstanceTest, LaterLaunchHandsItsArgumentsAndFolderOver) {
    const std::string name = instance_name("/data/a");
    auto first = as_listener(instance_claim(dir_, name, this_launch()));
    ASSERT_TRUE(first);
    struct stat st {};
    ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions, which must be the
    // owner's alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::mutex mu;
    std::vector<Handover> got;
    // The callback can run on another thread than the test, so both sides take mu before touching
    // got.
    first->start([&](Handover h) {
        std::lock_guard lock(mu);
        got.push_back(std::move(h));
    });

    // The empty argument and the one with a space and non-ASCII text must arrive as separate,
    // unchanged entries; a hand-over that joined or split on blanks would fail here.
    const Handover second{{"/usr/bin/fennimar", "--autostart", "", "中文 参数"}, "/home/u/下载"};
    auto claim = instance_claim(dir_, name, second);
    ASSERT_TRUE(claim) << claim.error();
    EXPECT_TRUE(std::holds_alternative<HandedOver>(*claim));
    // The hand-over was acknowledged before the claim returned, and the callback follows it.
    EXPECT_TRUE(test::wait_until([&] {
        std::lock_guard lock(mu);
        return !got.empty();
    }));
    std::lock_guard lock(mu);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].args, second.args);
    EXPECT_EQ(got[0].cwd, second.cwd);
}

TEST_F(SingleInstanceTest, EachDataFolderHasItsOwnInstance) {
    // Both listeners are alive at the same time in the same folder, so it is the name alone that
    // keeps them apart.
    auto a = as_listener(instance_claim(dir_, instance_name("/data/a"), this_launch()));
    auto b = as_listener(instance_claim(dir_, instance_name("/data/b"), this_launch()));
    EXPECT_TRUE(a);
    EXPECT_TRUE(b);
    EXPECT_NE(instance_name("/data/a"), instance_name("/data/b"));
    // The name must be the same on each call, or a second launch would not find the first.
    EXPECT_EQ(instance_name("/data/a"), instance_name("/data/a"));
}

TEST_F(SingleInstanceTest, InstanceThatEndedLeavesNothingInTheWay) {
    const std::string name = instance_name("/data/a");
    {
        auto first = as_listener(instance_claim(dir_, name, this_launch()));
        ASSERT_TRUE(first);
        // The listener is started and then destroyed at the end of this block, which plays the
        // part of an instance that has ended.
        first->start([](Handover) {});
    }
    // Its socket file is still there; the lock is free, so the next launch runs.
    EXPECT_TRUE(fs::exists(dir_ / (name + ".sock")));
    auto next = as_listener(instance_claim(dir_, name, this_launch()));
    ASSERT_TRUE(next);
}

TEST_F(SingleInstanceTest, RefusesAFolderThatIsNotPrivate) {
    fs::create_directories(root_);
    // A file where the folder should be.
    std::ofstream(dir_) << "x";
    auto claim = instance_claim(dir_, instance_name("/data/a"), this_launch());
    EXPECT_FALSE(claim);
    fs::remove(dir_);
    // A folder of ours left open to others is closed again.
    fs::create_directories(dir_);
    ::chmod(dir_.c_str(), 0777);
    // The claim both succeeds and tightens the mode, from 0777 to 0700. The explicit chmod above
    // is needed because the umask limits what create_directories grants.
    EXPECT_TRUE(as_listener(instance_claim(dir_, instance_name("/data/a"), this_launch())));
    struct stat st {};
    ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SingleInstanceTest, GarbledMessageIsDroppedAndTheListenerKeepsServing) {
    const std::string name = instance_name("/data/a");
    auto first = as_listener(instance_claim(dir_, name, this_launch()));
    ASSERT_TRUE(first);
    std::atomic<int> calls{0};
    first->start([&](Handover) { ++calls; });

    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = (dir_ / (name + ".sock")).string();
    // The extra byte copies the terminating null. The path has to fit into sun_path, which holds
    // 108 bytes on Linux.
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::write(s, "garbage", 7), 7);
    ::shutdown(s, SHUT_WR);
    char c;
    // The write side was shut down first, so the listener sees the end of the message while this
    // end can still read. A result of 0 is end of stream; an acknowledgement would give 1.
    EXPECT_EQ(::read(s, &c, 1), 0);  // closed without an acknowledgement
    ::close(s);

    auto claim = instance_claim(dir_, name, Handover{{"x"}, "/"});
    ASSERT_TRUE(claim);
    EXPECT_TRUE(std::holds_alternative<HandedOver>(*claim));
    EXPECT_TRUE(test::wait_until([&] { return calls > 0; }));
    // One call for two connections: the garbage never reached the callback, and the proper
    // hand-over did.
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace fennimar

namespace fennimar {
namespace {

TEST(InstanceDir, RuntimeFolderWhenItExistsElseThePrivateTemporaryOne) {
    test::TempDir runtime;
    {
        test::ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().string());
        EXPECT_EQ(instance_dir(), runtime.path() / "fennimar");
    }
    const auto fallback =
        std::filesystem::temp_directory_path() / ("fennimar-" + std::to_string(::getuid()));
    // Unset, relative, and absolute but absent: each of the three falls back to the temporary
    // folder, whose name carries the user id so that users do not share it.
    for (std::optional<std::string> value :
         {std::optional<std::string>(), std::optional<std::string>("relative/run"),
          std::optional<std::string>((runtime.path() / "missing").string())}) {
        test::ScopedEnv env("XDG_RUNTIME_DIR", value);
        EXPECT_EQ(instance_dir(), fallback) << value.value_or("unset");
    }
}

}  // namespace
}  // namespace fennimar
