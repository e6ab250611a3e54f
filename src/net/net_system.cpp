/*
 * Runs connections as state machines that advance a step whenever a caller polls them. A client
 * goes from Connecting through Hello to Established in userState, while an accepted user starts at
 * Hello and is advanced by takeNewUser; the client's hello goes first and the server answers it.
 * Packets flow only once Established, through sendPacket and receivePacket, which share one
 * activity time for their time-outs. The system's vectors own the records and the handle table
 * refers to them, so a handle must be removed before its record is destroyed.
 */
#include "net/net_system.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "net/inet_requests.h"
#include "platform/os/host_clock.h"

namespace net {

using vm::HandleKind;
using platform::IoStatus;
using platform::Readiness;

namespace {

constexpr int listenBacklog = 5;

bool timedOut(const NetSystem& net, uint32_t since)
{
    // Unsigned subtraction: the timer's wrap-around does no harm.
    return uint32_t(net.clock() - since) > net.timeoutMs;
}

// Destroys the record, so the pointer passed in must not be used afterwards.
template <class T>
void eraseRecord(std::vector<std::unique_ptr<T>>& records, const T* record)
{
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [record](const std::unique_ptr<T>& r) { return r.get() == record; }),
                  records.end());
}

// Takes ownership: when no handle is left, the user is destroyed on return and its socket goes
// with it. The registered pointer stays good when the vector grows, because only the unique_ptr
// moves.
NetUser* addUser(NetSystem& net, std::unique_ptr<NetUser> user)
{
    user->self = net.handles.add(HandleKind::NetUser, user.get());
    if (user->self == 0)
        return nullptr;
    net.users.push_back(std::move(user));
    return net.users.back().get();
}

// Receives what is missing of an 8-byte hello: true once all of it is in,
// false while it is not; `failed` when the socket broke or the peer left.
bool receiveHello(NetUser& user, bool& failed)
{
    failed = false;
    // helloReceived lives in the user, so a hello arriving in pieces is continued over several
    // polls: after 3 bytes, the next call asks for 5.
    platform::IoResult r =
        user.socket.receive(user.hello.data() + user.helloReceived, helloBytes - user.helloReceived);
    if (r.status == IoStatus::Done)
        user.helloReceived += uint32_t(r.bytes);
    else if (r.status != IoStatus::WouldBlock)
        failed = true;
    return user.helloReceived == helloBytes;
}

bool sendHello(NetSystem& net, NetUser& user, bool& wouldBlock)
{
    auto hello = makeHello(platform::millisecondsSinceBoot(), net.tag, user.key);
    platform::IoResult r = user.socket.send(hello.data(), hello.size());
    wouldBlock = r.status == IoStatus::WouldBlock;
    // A hello accepted in part cannot be finished later without a record of
    // it; a socket that takes less than 8 bytes at once is treated as failed.
    return r.status == IoStatus::Done && r.bytes == hello.size();
}

// The server's walk over users waiting for their hello: the first one that
// completes it, 0 when none did, -1 when a socket test failed.
int32_t finishServerHellos(NetSystem& net, NetServer& server)
{
    for (size_t i = 0; i < server.users.size();) {
        NetUser* user = findUser(net, server.users[i]);
        // Users already handed out stay in the server's list and are passed over here.
        if (user == nullptr || user->state != UserState::Hello) {
            ++i;
            continue;
        }
        Readiness ready = user->socket.readable();
        if (ready == Readiness::Failed)
            return -1;
        if (ready == Readiness::NotReady) {
            ++i;
            continue;
        }
        bool failed = false;
        bool complete = receiveHello(*user, failed);
        bool wouldBlock = false;
        // The order matters: the server's own hello is sent only after the peer's has been
        // checked, so a peer with the wrong key or tag gets no answer. Any reply not sent whole,
        // would-block included, drops the user.
        bool drop = failed || (complete && (!checkHello(user->hello, net.tag, user->key) ||
                                            !sendHello(net, *user, wouldBlock)));
        if (drop) {
            // The program never saw this user: it goes without a trace.
            releaseUser(net, user->self);
            // No step forward: releaseUser has taken the handle out of server.users, so the next
            // one now stands at i. This relies on the user's owner being this server.
            continue;
        }
        if (complete) {
            user->state = UserState::Established;
            // One user is reported per call; others that are ready wait for the next call.
            return int32_t(user->self);
        }
        ++i;
    }
    return 0;
}

}  // namespace

// The table is kept by reference and used again in the destructor, so it must outlive the system.
NetSystem::NetSystem(vm::HandleTable& handles) : handles(handles), clock(platform::millisecondsSinceBoot) {}

NetSystem::~NetSystem()
{
    // Handles go first, while the records they refer to still exist; users and servers are
    // destroyed with the members afterwards.
    for (const auto& user : users)
        handles.remove(user->self);
    for (const auto& server : servers)
        handles.remove(server->self);
    for (const auto& request : requests)
        handles.remove(request->self);
    // Requests are destroyed before the session, so none outlives it.
    requests.clear();
    http.reset();
}

std::unique_ptr<NetSystem> createNetSystem(vm::HandleTable& handles, uint32_t timeoutMs, const HelloTag& tag)
{
    auto net = std::make_unique<NetSystem>(handles);
    net->timeoutMs = timeoutMs;
    net->tag = tag;
    return net;
}

NetServer* findServer(NetSystem& net, uint32_t handle)
{
    return net.handles.findAs<NetServer>(handle, HandleKind::NetServer);
}

NetUser* findUser(NetSystem& net, uint32_t handle)
{
    return net.handles.findAs<NetUser>(handle, HandleKind::NetUser);
}

uint32_t makeServer(NetSystem& net, uint16_t port, std::string_view password, int32_t mode)
{
    platform::TcpSocket listener = platform::TcpSocket::listenOn(port, listenBacklog);
    if (!listener.valid())
        return 0;
    auto server = std::make_unique<NetServer>();
    server->listener = std::move(listener);
    // Derived once here; each accepted user gets a copy.
    server->key = derivePasswordKey(password);
    server->mode = mode;
    server->self = net.handles.add(HandleKind::NetServer, server.get());
    if (server->self == 0)
        return 0;
    net.servers.push_back(std::move(server));
    return net.servers.back()->self;
}

// First accepts every waiting connection, then walks the hellos, so a connection and its hello can
// both be handled in one call. A failed listener is closed, which makes each later call return -1
// at the first test.
int32_t takeNewUser(NetSystem& net, NetServer& server)
{
    if (!server.listener.valid())
        return -1;
    for (;;) {
        Readiness ready = server.listener.readable();
        if (ready == Readiness::Failed) {
            server.listener.close();
            return -1;
        }
        if (ready == Readiness::NotReady)
            break;
        bool failed = false;
        platform::TcpSocket socket = server.listener.accept(failed);
        if (failed) {
            server.listener.close();
            return -1;
        }
        if (!socket.valid())
            break;  // the connection went away before it was taken
        auto user = std::make_unique<NetUser>();
        user->owner = server.self;
        user->socket = std::move(socket);
        user->key = server.key;
        user->mode = server.mode;
        // The connection already stands, so there is no Connecting stage: the server waits for the
        // client's hello.
        user->state = UserState::Hello;
        user->activityMs = net.clock();
        NetUser* added = addUser(net, std::move(user));
        if (added == nullptr)
            break;  // no handle left: the connection is closed with its record
        server.users.insert(server.users.begin(), added->self);
    }
    return finishServerHellos(net, server);
}

std::optional<uint32_t> hostAddress(std::string_view host)
{
    // A dotted address is tried first, which spares it the waiting name lookup.
    if (std::optional<uint32_t> address = platform::parseIpv4(host))
        return address;
    return platform::resolveIpv4(std::string(host));
}

uint32_t makeUser(NetSystem& net, uint32_t address, uint16_t port, std::string_view password, int32_t mode)
{
    // The connection is only started here; userState learns the outcome when the socket becomes
    // writable.
    platform::TcpSocket socket = platform::TcpSocket::startConnect(address, port);
    if (!socket.valid())
        return 0;
    auto user = std::make_unique<NetUser>();
    user->socket = std::move(socket);
    user->key = derivePasswordKey(password);
    user->mode = mode;
    user->state = UserState::Connecting;
    user->activityMs = net.clock();
    NetUser* added = addUser(net, std::move(user));
    return added != nullptr ? added->self : 0;
}

int32_t userState(NetSystem& net, NetUser& user)
{
    // Tested before the state, because closeUser leaves the state unchanged: an Established user
    // with a closed socket must still give -1.
    if (!user.socket.valid())
        return -1;
    if (user.state == UserState::Established)
        return 1;
    if (user.state == UserState::Connecting) {
        Readiness ready = user.socket.writable();
        if (ready == Readiness::Failed || (ready == Readiness::NotReady && timedOut(net, user.activityMs))) {
            closeUser(user);
            return -1;
        }
        if (ready == Readiness::NotReady)
            return 0;
        bool wouldBlock = false;
        if (!sendHello(net, user, wouldBlock)) {
            // The state stays Connecting, so the next poll sends the whole hello again.
            if (wouldBlock)
                return 0;
            closeUser(user);
            return -1;
        }
        // Control runs on into the hello wait, so a reply that is already there is read in the
        // same call.
        user.state = UserState::Hello;
    }
    // Waiting for the server's hello has no time limit of its own.
    if (user.socket.readable() != Readiness::Ready)
        return 0;
    bool failed = false;
    bool complete = receiveHello(user, failed);
    // A wrong tag or a different password both show up as a failed check and end the connection.
    if (failed || (complete && !checkHello(user.hello, net.tag, user.key))) {
        closeUser(user);
        return -1;
    }
    if (!complete)
        return 0;
    user.state = UserState::Established;
    return 1;
}

int32_t pushUserInteger(NetUser& user, int32_t value)
{
    // The result counts what is left after the push: one integer in an empty packet gives 32768 -
    // 4 = 32764.
    return pushInteger(user.out, value) ? int32_t(payloadFree(user.out)) : -1;
}

int32_t pushUserString(NetUser& user, std::string_view text)
{
    return pushString(user.out, text) ? int32_t(payloadFree(user.out)) : -1;
}

int32_t sendPacket(NetSystem& net, NetUser& user)
{
    if (!user.socket.valid())
        return -1;
    // Pushed values are kept, unframed, until the user is Established.
    if (user.state != UserState::Established)
        return 0;
    SendArea& out = user.out;
    // A packet under way is finished before a new one is framed. If 7 of 19 bytes were accepted,
    // this call offers the other 12 from offset 7, and values pushed meanwhile need a further
    // call.
    if (!packetPending(out)) {
        framePacket(out, user.key);
        user.activityMs = net.clock();
    }
    platform::IoResult r = user.socket.send(out.framed.data() + out.framedSent, out.framedLength - out.framedSent);
    if (r.status == IoStatus::Done) {
        out.framedSent += uint32_t(r.bytes);
        // A packet taken in part goes on with the next call; progress
        // counts as activity, so a slow peer is not taken for a dead one.
        user.activityMs = net.clock();
        return 0;
    }
    // Only a socket that would block gets the benefit of the time-out; any other status closes the
    // connection at once.
    if (r.status == IoStatus::WouldBlock && !timedOut(net, user.activityMs))
        return 0;
    closeUser(user);
    return -1;
}

int32_t receivePacket(NetSystem& net, NetUser& user)
{
    if (!user.socket.valid())
        return -1;
    if (user.state != UserState::Established)
        return 1;
    ReceiveArea& in = user.in;
    // A fresh area counts as complete, so the first call also starts a packet here.
    if (in.complete) {
        // The last packet is forgotten, read or not.
        startPacket(in);
        user.activityMs = net.clock();
    }
    Readiness ready = user.socket.readable();
    // The time-out applies only while nothing is readable. Partial arrivals do not renew
    // activityMs; starting a packet does, as does progress in sendPacket.
    if (ready == Readiness::Failed || (ready == Readiness::NotReady && timedOut(net, user.activityMs))) {
        closeUser(user);
        return -1;
    }
    if (ready == Readiness::NotReady)
        return 0;
    // The length field first, then the rest of the packet it declares.
    for (int pass = 0; pass < 2; ++pass) {
        // For a packet of 19 bytes the first pass can take 4 and the second 15. If less arrives,
        // the area keeps its place and a later call goes on from there.
        std::span<uint8_t> room = receiveRoom(in);
        platform::IoResult r = user.socket.receive(room.data(), room.size());
        // Expected on the second pass, as the readiness test vouched only for the first receive.
        if (r.status == IoStatus::WouldBlock)
            return 0;
        if (r.status != IoStatus::Done) {
            closeUser(user);  // also an orderly close by the peer
            return -1;
        }
        switch (noteReceived(in, uint32_t(r.bytes), user.key)) {
        // A length is at least 12, so it cannot be mistaken for the results 0 and 1.
        case ReceiveProgress::Complete: return int32_t(in.declared);
        case ReceiveProgress::Malformed: closeUser(user); return -1;
        case ReceiveProgress::Partial: break;
        }
    }
    return 0;
}

void closeUser(NetUser& user) { user.socket.close(); }

void releaseUser(NetSystem& net, uint32_t handle)
{
    NetUser* user = findUser(net, handle);
    if (user == nullptr)
        return;
    // The owner's list is cleaned while the user can still be read; a client's owner is 0 and
    // names no server.
    if (NetServer* server = findServer(net, user->owner))
        std::erase(server->users, handle);
    net.handles.remove(handle);
    eraseRecord(net.users, user);
}

void releaseServer(NetSystem& net, uint32_t handle)
{
    NetServer* server = findServer(net, handle);
    if (server == nullptr)
        return;
    // Clearing the owner keeps a later releaseUser from looking up a server that is gone. The
    // users themselves remain in net.users with their handles and sockets.
    for (uint32_t userHandle : server->users)
        if (NetUser* user = findUser(net, userHandle))
            user->owner = 0;
    net.handles.remove(handle);
    eraseRecord(net.servers, server);
}

}  // namespace net
