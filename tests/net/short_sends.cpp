// A sender whose peer stops reading: packets the socket takes only in part
// are finished by the next sends, values pushed meanwhile wait for the next
// packet without touching the one going out, and the receiver gets every
// packet whole and in order.
#include "net/net_system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Drives both ends until `done` holds (at most 10 s).
template <class Fn>
bool until(Fn done)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(ShortSends, APacketTakenInPartGoesOnWithTheNextSendAndLaterPushesWait)
{
    vm::HandleTable handles;
    net::NetSystem net(handles);
    uint32_t serverHandle = net::makeServer(net, 0, "pw", 0);
    net::NetServer* server = net::findServer(net, serverHandle);
    ASSERT_NE(server, nullptr);
    uint32_t clientHandle = net::makeUser(net, 0x7F000001, server->listener.localPort(), "pw", 0);
    net::NetUser* client = net::findUser(net, clientHandle);
    ASSERT_NE(client, nullptr);
    int32_t accepted = 0;
    ASSERT_TRUE(until([&] {
        net::userState(net, *client);
        if (accepted <= 0)
            accepted = net::takeNewUser(net, *server);
        return accepted > 0 && net::userState(net, *client) == 1;
    }));
    net::NetUser* receiver = net::findUser(net, uint32_t(accepted));
    ASSERT_NE(receiver, nullptr);

    // Full packets of 8192 integers (packet number, then its index) until the
    // socket, with nobody reading, takes one only in part or not at all.
    int32_t sent = 0;
    while (!net::packetPending(client->out) && sent < 10000) {
        for (int32_t i = 0; i < 8192; ++i)
            ASSERT_GE(net::pushUserInteger(*client, i == 0 ? sent : i), 0);
        ASSERT_EQ(net::sendPacket(net, *client), 0);
        ++sent;
    }
    ASSERT_TRUE(net::packetPending(client->out)) << "the socket never filled";

    // Pushing now fills the next packet and leaves the pending one as it is.
    std::vector<uint8_t> pending(client->out.framed.begin(), client->out.framed.begin() + client->out.framedLength);
    uint32_t pendingSent = client->out.framedSent;
    EXPECT_GT(pendingSent, 0u) << "the socket took the last packet in part";
    EXPECT_EQ(net::pushUserInteger(*client, -7), 32764);
    EXPECT_EQ(net::pushUserString(*client, "after"), 32758);
    EXPECT_EQ(std::vector<uint8_t>(client->out.framed.begin(), client->out.framed.begin() + client->out.framedLength),
              pending);
    EXPECT_EQ(client->out.framedSent, pendingSent);

    // The receiver reads; each send goes on with the pending packet until it
    // is out, and the next one carries what was pushed meanwhile.
    int32_t received = 0;
    bool lastSeen = false, failed = false;
    ASSERT_TRUE(until([&] {
        if (net::packetPending(client->out) && net::sendPacket(net, *client) != 0)
            failed = true;
        int32_t length = net::receivePacket(net, *receiver);
        if (length < 0)
            failed = true;
        if (length == 32780) {
            EXPECT_EQ(receiver->in.integerCount, 8192);
            EXPECT_EQ(net::popInteger(receiver->in), received);
            EXPECT_EQ(net::popInteger(receiver->in), 1);
            ++received;
            if (received == sent) {
                EXPECT_EQ(net::sendPacket(net, *client), 0);  // frames the packet pushed while waiting
            }
        } else if (length > 0) {
            EXPECT_EQ(received, sent);
            EXPECT_EQ(net::popInteger(receiver->in), -7);
            EXPECT_EQ(net::popString(receiver->in), "after");
            lastSeen = true;
        }
        return lastSeen || failed;
    }));
    EXPECT_FALSE(failed);
    EXPECT_EQ(received, sent);
}

}  // namespace
