// The waits of a user measured on the wrapping millisecond timer, driven by
// a clock set by hand: the wrap-around never ends a wait early or late.
#include "net/net_system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(NetWaits, AConnectionAttemptEndsAfterTheTimeOutAcrossTheTimersWrap)
{
    vm::HandleTable handles;
    net::NetSystem net(handles);
    net.timeoutMs = 300;
    uint32_t now = 0xFFFFFF00u;
    net.clock = [&now] { return now; };
    uint16_t port;
    {
        platform::TcpSocket probe = platform::TcpSocket::listenOn(0, 1);
        port = probe.localPort();
    }  // nothing listens there now
    uint32_t handle = net::makeUser(net, 0x7F000001, port, "pw", 0);
    net::NetUser* user = net::findUser(net, handle);
    ASSERT_NE(user, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the refusal is back
    EXPECT_EQ(net::userState(net, *user), 0);
    now = 0x0000002Cu;  // 300 ms later, the timer having wrapped
    EXPECT_EQ(net::userState(net, *user), 0);
    now = 0x0000002Du;
    EXPECT_EQ(net::userState(net, *user), -1);
    EXPECT_EQ(net::userState(net, *user), -1);
    EXPECT_EQ(net::receivePacket(net, *user), -1);
    EXPECT_EQ(net::sendPacket(net, *user), -1);
    net::releaseUser(net, handle);
    EXPECT_EQ(net::findUser(net, handle), nullptr);
    EXPECT_EQ(handles.liveCount(vm::HandleKind::NetUser), 0u);
}

}  // namespace
