#include "remote/remote_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "copy/copy_fields.h"
#include "test_support.h"
#include "window/source_probe.h"

#ifndef _WIN32
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace sliverton {
namespace {

#ifndef _WIN32
// A server on loopback that takes one connection, keeps it a while, and
// hangs up without a word.
class SilentServer {
public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len);
        ::listen(fd_, 1);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            const int c = ::accept(fd_, nullptr, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (c >= 0) ::close(c);
        });
    }
    ~SilentServer() {
        thread_.join();
        ::close(fd_);
    }
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};
#endif

// The window's probe of an address: the wait for the server serves the
// window's events, and what went wrong is an "Error" notice naming the
// address without its password, then the probe's own "not found".
TEST(RemoteFiles, TheProbeOfAnAddressServesEventsAndNamesTheFailure) {
    test::TempDir dir;
    SystemFileServices system;
    RemoteFiles files(system);
    test::RecordingHost host;
    files.ServeWith(&host);
#ifndef _WIN32
    SilentServer server;
    const std::string port = std::to_string(server.Port());
#else
    const std::string port = "1";
#endif
    CopyFields fields{"http://someone:s3cret@127.0.0.1:" + port + "/disk.img", "", "5", "7"};
    ProbeSource(fields, host, files);
    ASSERT_EQ(host.notices.size(), 2u);
    const std::string shown = "http://***@127.0.0.1:" + port + "/disk.img";
    EXPECT_EQ(host.notices[0].caption, "Error");
    EXPECT_EQ(host.notices[0].text.rfind(shown + ": ", 0), 0u) << host.notices[0].text;
    EXPECT_EQ(host.notices[1].text, shown + " not found...");
    for (const auto& n : host.notices) EXPECT_EQ(n.text.find("s3cret"), std::string::npos) << n.text;
    EXPECT_EQ(fields.to, "7");
#ifndef _WIN32
    EXPECT_GT(host.waitingPumps, 5);  // about one every 10 ms of the 300
#endif
}

}  // namespace
}  // namespace sliverton
