// The single-instance lock and the show-window socket, on real files and
// sockets in a private folder.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>

#include "app/single_instance.hpp"
#include "platform/local_socket.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(SingleInstance, SecondClaimAsksTheFirstAndGivesUp) {
    test::TempDir dir{"reelvane-instance"};
    const fs::path lock = dir / "Tarnwick-Einzelinstanz.lock";
    auto first = claim_instance(lock, 5000ms, [] {
        ADD_FAILURE() << "the first start asks no one";
        return platform::UniqueFd{};
    });
    ASSERT_TRUE(first.run);
    ASSERT_TRUE(first.lock);

    int asked = 0;
    const auto second = claim_instance(lock, 300ms, [&] {
        ++asked;
        return platform::UniqueFd{};
    });
    EXPECT_FALSE(second.run);
    EXPECT_GE(asked, 2) << "no one listened: the request is sent again";
}

// The first instance holds the lock from the start of its start-up and
// listens for requests a little later: a second start in between sends its
// request again until it is taken, rather than waiting out its time.
TEST(SingleInstance, ARequestSentBeforeTheFirstListensIsSentAgainUntilTaken) {
    test::TempDir dir{"reelvane-instance"};
    const fs::path lock = dir / "Tarnwick-Einzelinstanz.lock";
    const fs::path socket = dir / "Tarnwick-FensterZeigen.sock";
    auto first = claim_instance(lock, 0ms, {});
    ASSERT_TRUE(first.lock);
    std::atomic<int> asked{0}, shows{0};
    // A wait far longer than the test may take: only the answer can end it.
    auto second = std::async(std::launch::async, [&] {
        return claim_instance(lock, 24h, [&] {
            asked.fetch_add(1);
            return platform::send_one_byte(socket, kShowRequestByte);
        });
    });
    for (int i = 0; i < 1000 && asked < 2; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_GE(asked, 2) << "the second start asked while no one listened";

    auto listener = platform::listen_local_socket(socket);
    ASSERT_TRUE(listener) << listener.error();
    std::thread server([&] {
        serve_show_requests(listener->get(), [&] {
            shows.fetch_add(1);
            return true;
        });
    });
    const bool answered = second.wait_for(60s) == std::future_status::ready;
    if (!answered) first.lock.reset();  // lets the waiting claim end, so the test can
    EXPECT_TRUE(answered) << "the request was not sent again once the first listened";
    EXPECT_FALSE(second.get().run);
    EXPECT_EQ(shows, 1);
    ::shutdown(listener->get(), SHUT_RDWR);
    server.join();
}

TEST(SingleInstance, SecondClaimTakesOverWhenTheFirstEndsInTime) {
    test::TempDir dir{"reelvane-instance"};
    const fs::path lock = dir / "Tarnwick-Einzelinstanz.lock";
    auto first = claim_instance(lock, 0ms, {});
    ASSERT_TRUE(first.lock);
    std::thread ending([&] {
        std::this_thread::sleep_for(200ms);
        first.lock.reset();  // the first instance ends
    });
    const auto second = claim_instance(lock, 5000ms, [] { return platform::UniqueFd{}; });
    ending.join();
    EXPECT_TRUE(second.run);
    EXPECT_TRUE(second.lock);
}

TEST(SingleInstance, AnUnusableLockFileRunsWithoutGuard) {
    test::TempDir dir{"reelvane-instance"};
    const auto claim = claim_instance(dir / "fehlt" / "x.lock", 0ms, {});
    EXPECT_TRUE(claim.run);
    EXPECT_FALSE(claim.lock);
}

// A child started while the lock is held must not keep it: once the instance
// is gone, a new start has to get the lock even while the child still runs.
TEST(SingleInstance, ChildProcessesDoNotInheritTheLock) {
    test::TempDir dir{"reelvane-instance"};
    const fs::path lock = dir / "Tarnwick-Einzelinstanz.lock";
    auto first = claim_instance(lock, 0ms, {});
    ASSERT_TRUE(first.lock);
    auto child = platform::spawn_process({.argv = {"sleep", "30"}});
    ASSERT_TRUE(child) << child.error();
    first.lock.reset();
    const auto next = claim_instance(lock, 0ms, [] { return platform::UniqueFd{}; });
    EXPECT_TRUE(next.run) << "the child holds the lock";
    child->stop(100ms);
}

class ShowSocket : public ::testing::Test {
protected:
    void SetUp() override {
        auto bound = platform::listen_local_socket(path);
        ASSERT_TRUE(bound) << bound.error();
        listener = std::move(*bound);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        server = std::thread([this] {
            serve_show_requests(listener.get(), [this] {
                shows.fetch_add(1);
                shows.notify_all();
                return taking.load();
            });
        });
    }
    void TearDown() override {
        ::shutdown(listener.get(), SHUT_RDWR);  // accept fails: the loop ends
        server.join();
    }

    test::TempDir dir{"reelvane-show"};
    fs::path path = dir / "Tarnwick-FensterZeigen.sock";
    platform::UniqueFd listener;
    std::thread server;
    std::atomic<int> shows{0};
    std::atomic<bool> taking{true};  // false: an instance that is ending
};

TEST_F(ShowSocket, EachRequestShowsOnce) {
    EXPECT_TRUE(platform::send_one_byte(path, kShowRequestByte));
    EXPECT_TRUE(platform::send_one_byte(path, kShowRequestByte));
    for (int i = 0; i < 100 && shows < 2; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(shows, 2);
}

// The second start of a program whose instance runs on: it ends as soon as
// the instance has taken the request, not when its wait for the lock is over.
TEST_F(ShowSocket, ATakenRequestEndsTheSecondStartWithoutWaitingForTheLock) {
    const fs::path lock = dir / "Tarnwick-Einzelinstanz.lock";
    auto first = claim_instance(lock, 0ms, {});
    ASSERT_TRUE(first.lock);
    // A wait far longer than the test may take: only the answer can end it.
    auto second = std::async(std::launch::async, [&] {
        return claim_instance(lock, 24h, [&] { return platform::send_one_byte(path, kShowRequestByte); });
    });
    const bool answered = second.wait_for(60s) == std::future_status::ready;
    if (!answered) first.lock.reset();  // lets the waiting claim end, so the test can
    EXPECT_TRUE(answered) << "the second start waits on after its request was taken";
    const auto claim = second.get();
    EXPECT_FALSE(claim.run);
    EXPECT_FALSE(claim.lock);
    EXPECT_EQ(shows, 1);
}

// An instance that is ending does not take the request; the second start
// waits for it to be gone and runs in its place.
TEST_F(ShowSocket, AnEndingInstanceLeavesTheRequestUntakenAndTheSecondStartTakesOver) {
    taking = false;
    const fs::path lock = dir / "Tarnwick-Einzelinstanz.lock";
    auto first = claim_instance(lock, 0ms, {});
    ASSERT_TRUE(first.lock);
    std::thread ending([&] {
        shows.wait(0);  // the request has arrived and was left untaken
        first.lock.reset();
    });
    const auto second = claim_instance(lock, 30s, [&] { return platform::send_one_byte(path, kShowRequestByte); });
    ending.join();
    EXPECT_TRUE(second.run);
    EXPECT_TRUE(second.lock);
    EXPECT_EQ(shows, 1);
}

TEST_F(ShowSocket, AConnectionWithoutARequestShowsNothing) {
    {
        platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path.c_str());
        ASSERT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }
    EXPECT_TRUE(platform::send_one_byte(path, kShowRequestByte));
    for (int i = 0; i < 100 && shows < 1; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(shows, 1);
}

TEST_F(ShowSocket, AnotherUserCannotShowOurWindow) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    // Open the way for the other user, so only the peer check stands between.
    ::chmod(dir.path().c_str(), 0711);
    ::chmod(path.c_str(), 0666);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        // The server may turn us away before our byte is written; what must
        // hold is that the connection itself was made.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path.c_str());
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(1);
        [[maybe_unused]] const auto sent = ::send(fd, &kShowRequestByte, 1, MSG_NOSIGNAL);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the other user could not reach the socket";
    EXPECT_TRUE(platform::send_one_byte(path, kShowRequestByte));
    for (int i = 0; i < 100 && shows < 1; ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(shows, 1) << "only our own request counts";
}

}  // namespace
}  // namespace reelvane
