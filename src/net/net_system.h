// Connections between players: servers listening on a port, and users, the
// two ends of one connection, which prove a shared password with a hello
// and then exchange packets. Everything is polled: no call here waits for
// the network except the host-name lookup of makeUser.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/net_protocol.h"
#include "platform/net/tcp_socket.h"
#include "vm/handle_table.h"
#include "vm/subsystem.h"

namespace platform {
class HttpSession;
}

namespace net {

struct InetRequest;

constexpr uint32_t defaultTimeoutMs = 60000;

enum class UserState : uint8_t { Connecting = 1, Hello = 2, Established = 3 };

struct NetUser {
    uint32_t self = 0;
    uint32_t owner = 0;  // the accepting server's handle; 0 for a client (or once its server closed)
    platform::TcpSocket socket;  // invalid once closed
    PasswordKey key{};
    int32_t mode = 0;
    UserState state = UserState::Connecting;
    uint32_t activityMs = 0;  // when the current wait started, on the wrapping millisecond timer
    std::array<uint8_t, helloBytes> hello{};
    uint32_t helloReceived = 0;
    ReceiveArea in;
    SendArea out;
};

struct NetServer {
    uint32_t self = 0;
    platform::TcpSocket listener;  // invalid after a failure
    PasswordKey key{};
    int32_t mode = 0;
    std::vector<uint32_t> users;  // accepted users' handles, newest first
};

struct NetSystem : vm::Subsystem {
    explicit NetSystem(vm::HandleTable& handles);
    ~NetSystem() override;  // closes every socket and request, releases their handles

    vm::HandleTable& handles;
    uint32_t timeoutMs = defaultTimeoutMs;  // each of the three waits
    HelloTag tag = defaultHelloTag;
    std::function<uint32_t()> clock;  // the wrapping millisecond timer
    std::vector<std::unique_ptr<NetUser>> users;      // every user, clients and accepted ones
    std::vector<std::unique_ptr<NetServer>> servers;
    // Downloads: the session is made by the first open and kept to the end.
    std::unique_ptr<platform::HttpSession> http;
    std::vector<std::unique_ptr<InetRequest>> requests;
};

// The system with the player's network settings: each wait's time-out and
// the hello tag.
std::unique_ptr<NetSystem> createNetSystem(vm::HandleTable& handles, uint32_t timeoutMs = defaultTimeoutMs,
                                           const HelloTag& tag = defaultHelloTag);

NetServer* findServer(NetSystem& net, uint32_t handle);
NetUser* findUser(NetSystem& net, uint32_t handle);

// A server listening on `port` with the key of `password`; 0 when the socket
// cannot be made, bound or set listening.
uint32_t makeServer(NetSystem& net, uint16_t port, std::string_view password, int32_t mode);
// The next user whose hello has arrived on `server`: its handle, 0 when
// none, -1 when the listener has failed.
int32_t takeNewUser(NetSystem& net, NetServer& server);

// A client user connecting to `address`; 0 when the connection cannot be
// started.
uint32_t makeUser(NetSystem& net, uint32_t address, uint16_t port, std::string_view password, int32_t mode);
// The host as a dotted address or else a looked-up name (this waits).
std::optional<uint32_t> hostAddress(std::string_view host);

// Drives a client's connection and hello: 1 established, 0 under way, -1
// failed or closed.
int32_t userState(NetSystem& net, NetUser& user);

// Pushing: payload bytes still free, or -1 when the value does not fit.
int32_t pushUserInteger(NetUser& user, int32_t value);
int32_t pushUserString(NetUser& user, std::string_view text);

// Frames what is pushed and sends it, or goes on with a packet that went out
// only in part: 0 sent or waiting to go out (also before the hello is done),
// -1 failed or closed.
int32_t sendPacket(NetSystem& net, NetUser& user);
// L when a packet has just become complete (the last one is then forgotten on
// the next call), 0 not yet, 1 before the hello is done, -1 failed, closed,
// malformed or timed out.
int32_t receivePacket(NetSystem& net, NetUser& user);

// Closes the user's socket; the record stays until releaseUser.
void closeUser(NetUser& user);
void releaseUser(NetSystem& net, uint32_t handle);
// The server's accepted users stay usable on their own.
void releaseServer(NetSystem& net, uint32_t handle);

}  // namespace net
