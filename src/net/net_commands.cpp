#include "net/net_commands.h"

#include "net/net_system.h"
#include "vm/error_codes.h"
#include "vm/vm_context.h"

namespace net {

using vm::ErrorCode;
using vm::VmContext;

namespace {

// Every connection command ends the run with this after an error.
constexpr uint32_t failure = 32767;

uint32_t fail(VmContext& vm, ErrorCode code)
{
    vm.reportError(code);
    return failure;
}

bool validPort(int32_t port) { return port >= 2 && port <= 65534; }
bool validMode(int32_t mode) { return mode == 0 || mode == 1; }

// The user argument 0 names, or null (report 660 then).
NetUser* userArg(VmContext& vm)
{
    NetSystem* net = vm.subsystem<NetSystem>();
    return net != nullptr ? findUser(*net, vm.argWord(0)) : nullptr;
}

uint32_t word(int32_t value) { return uint32_t(value); }

}  // namespace

// P@SRVMAKE: a server listening on a port; 0 when the port cannot be had.
uint32_t cmdPSrvMake(VmContext& vm)
{
    NetSystem* net = vm.subsystem<NetSystem>();
    if (net == nullptr)
        return fail(vm, ErrorCode::Failed);
    if (!validPort(vm.argInt(0)) || !validMode(vm.argInt(2)))
        return fail(vm, ErrorCode::BadParameter);
    return makeServer(*net, uint16_t(vm.argInt(0)), vm.argText(1), vm.argInt(2));
}

// P@SRVGETUSER: a user whose hello has just arrived; 0 none; -1 listener failed.
uint32_t cmdPSrvGetUser(VmContext& vm)
{
    NetSystem* net = vm.subsystem<NetSystem>();
    NetServer* server = net != nullptr ? findServer(*net, vm.argWord(0)) : nullptr;
    if (server == nullptr)
        return fail(vm, ErrorCode::BadParameter);
    return word(takeNewUser(*net, *server));
}

// P@USERMAKE: starts connecting to a server; 0 when the host is unknown or
// the attempt fails at once. The host lookup is the one wait of these commands.
uint32_t cmdPUserMake(VmContext& vm)
{
    NetSystem* net = vm.subsystem<NetSystem>();
    if (net == nullptr)
        return fail(vm, ErrorCode::Failed);
    if (vm.argText(0).empty())
        return fail(vm, ErrorCode::BadParameter);
    // The host is looked up before the port is checked, as it always was.
    std::optional<uint32_t> address = hostAddress(vm.argText(0));
    if (!address)
        return 0;
    if (!validPort(vm.argInt(1)) || !validMode(vm.argInt(3)))
        return fail(vm, ErrorCode::BadParameter);
    return makeUser(*net, *address, uint16_t(vm.argInt(1)), vm.argText(2), vm.argInt(3));
}

// P@USERGETSTATE: 1 established, 0 under way, -1 failed or closed.
uint32_t cmdPUserGetState(VmContext& vm)
{
    NetUser* user = userArg(vm);
    if (user == nullptr)
        return fail(vm, ErrorCode::BadParameter);
    return word(userState(*vm.subsystem<NetSystem>(), *user));
}

// P@PUSHINT: payload bytes still free, -1 when the integer does not fit.
uint32_t cmdPPushInt(VmContext& vm)
{
    NetUser* user = userArg(vm);
    if (user == nullptr)
        return fail(vm, ErrorCode::BadParameter);
    return word(pushUserInteger(*user, vm.argInt(1)));
}

// P@POPINT: the next integer of the received packet, 0 past the last. A
// value of 32767 ends the run, being this command's failure value.
uint32_t cmdPPopInt(VmContext& vm)
{
    NetUser* user = userArg(vm);
    if (user == nullptr)
        return fail(vm, ErrorCode::BadParameter);
    return word(popInteger(user->in));
}

// P@PUSHSTR: payload bytes still free, -1 when the text does not fit. 32767
// free (an empty string pushed into an empty packet) is this command's
// failure value and ends the run: kept, programs have always lived with it.
uint32_t cmdPPushStr(VmContext& vm)
{
    NetUser* user = userArg(vm);
    if (user == nullptr)
        return fail(vm, ErrorCode::BadParameter);
    return word(pushUserString(*user, vm.argText(1)));
}

// P@POPSTR: the next string of the received packet, empty past the last.
uint32_t cmdPPopStr(VmContext& vm)
{
    NetUser* user = userArg(vm);
    if (user == nullptr)
        return fail(vm, ErrorCode::BadParameter);
    std::optional<std::string_view> text = popString(user->in);
    if (!text)
        return 0;
    platform::GuestAddr record = vm.makeTempText(*text);
    return record != 0 ? record : failure;
}

// P@RECVINT: N of the received packet; 0 while none is complete.
uint32_t cmdPRecvInt(VmContext& vm)
{
    NetUser* user = userArg(vm);
    if (user == nullptr)
        return fail(vm, ErrorCode::BadParameter);
    return user->in.complete ? word(user->in.integerCount) : 0;
}

// P@RECVSTR: M of the received packet; 0 while none is complete.
uint32_t cmdPRecvStr(VmContext& vm)
{
    NetUser* user = userArg(vm);
    if (user == nullptr)
        return fail(vm, ErrorCode::BadParameter);
    return user->in.complete ? word(user->in.stringCount) : 0;
}

// P@SEND: 0 sent or waiting to go out, -1 failed.
uint32_t cmdPSend(VmContext& vm)
{
    NetUser* user = userArg(vm);
    if (user == nullptr)
        return fail(vm, ErrorCode::BadParameter);
    return word(sendPacket(*vm.subsystem<NetSystem>(), *user));
}

// P@RECV: L of a packet just completed, 0 not yet, 1 not established, -1 failed.
uint32_t cmdPRecv(VmContext& vm)
{
    NetUser* user = userArg(vm);
    if (user == nullptr)
        return fail(vm, ErrorCode::BadParameter);
    return word(receivePacket(*vm.subsystem<NetSystem>(), *user));
}

// P@CLOSE: frees a user or a server; the handle is invalid from then on.
uint32_t cmdPClose(VmContext& vm)
{
    NetSystem* net = vm.subsystem<NetSystem>();
    if (net != nullptr && findUser(*net, vm.argWord(0)) != nullptr) {
        releaseUser(*net, vm.argWord(0));
        return 0;
    }
    if (net != nullptr && findServer(*net, vm.argWord(0)) != nullptr) {
        releaseServer(*net, vm.argWord(0));
        return 0;
    }
    return fail(vm, ErrorCode::BadParameter);
}

// P@SRVGETUSERIP: the peer's IPv4 address, first octet in the high byte; -1
// without a peer.
uint32_t cmdPSrvGetUserIp(VmContext& vm)
{
    NetUser* user = userArg(vm);
    if (user == nullptr)
        return fail(vm, ErrorCode::BadParameter);
    std::optional<uint32_t> address = user->socket.peerAddress();
    return address ? *address : word(-1);
}

std::span<const vm::CommandBinding> netCommands()
{
    static constexpr vm::CommandBinder bind{vm::CommandFamily::Net};
    static constexpr vm::CommandBinding bindings[] = {
        bind("P@SRVMAKE", cmdPSrvMake),     bind("P@SRVGETUSER", cmdPSrvGetUser),
        bind("P@USERMAKE", cmdPUserMake),   bind("P@USERGETSTATE", cmdPUserGetState),
        bind("P@PUSHINT", cmdPPushInt),     bind("P@POPINT", cmdPPopInt),
        bind("P@PUSHSTR", cmdPPushStr),     bind("P@POPSTR", cmdPPopStr),
        bind("P@RECVINT", cmdPRecvInt),     bind("P@RECVSTR", cmdPRecvStr),
        bind("P@SEND", cmdPSend),           bind("P@RECV", cmdPRecv),
        bind("P@CLOSE", cmdPClose),         bind("P@SRVGETUSERIP", cmdPSrvGetUserIp),
    };
    static_assert(vm::eachCommandOnce(bindings));
    return bindings;
}

}  // namespace net
