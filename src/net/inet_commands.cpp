// The download commands: P@INETOPEN, P@INETRECV, P@INETCLOSE.
#include <cstring>
#include <string>
#include <vector>

#include "net/inet_requests.h"
#include "net/net_commands.h"
#include "net/net_system.h"
#include "vm/error_codes.h"
#include "vm/vm_context.h"

namespace net {

using vm::ErrorCode;
using vm::VmContext;

namespace {

// Every download command ends the run with this after an error.
constexpr uint32_t failure = 0xFFFFFFFFu;
// The most one read hands over, whatever count the program asks for: a
// piece is "at most the count", and a huge count must not cost a huge string.
constexpr size_t maxPieceBytes = 1 << 20;

uint32_t fail(VmContext& vm, ErrorCode code)
{
    vm.reportError(code);
    return failure;
}

InetRequest* requestArg(VmContext& vm)
{
    NetSystem* net = vm.subsystem<NetSystem>();
    return net != nullptr ? findRequest(*net, vm.argWord(0)) : nullptr;
}

}  // namespace

// P@INETOPEN: a download handle (never 0..999), the status when it is outside
// 200..399, or 400 when the URL cannot be opened at all. Waits for the headers.
uint32_t cmdPInetOpen(VmContext& vm)
{
    NetSystem* net = vm.subsystem<NetSystem>();
    if (net == nullptr)
        return fail(vm, ErrorCode::Failed);
    OpenResult r = openRequest(*net, std::string(vm.argText(0)));
    switch (r.outcome) {
    case OpenOutcome::Opened:
    case OpenOutcome::Status: return r.value;
    case OpenOutcome::NoSession: return fail(vm, ErrorCode::Failed);
    case OpenOutcome::NoHandle: return fail(vm, ErrorCode::NotEnoughMemory);
    }
    return failure;
}

// P@INETRECV: the next piece of the body, at most the count; empty at the end,
// on a failure, or for a count below 1. A zero byte in the data ends the text.
uint32_t cmdPInetRecv(VmContext& vm)
{
    InetRequest* request = requestArg(vm);
    if (request == nullptr)
        return fail(vm, ErrorCode::BadParameter);
    int32_t count = vm.argInt(1);
    std::string piece;
    if (count > 0) {
        piece.resize(std::min<size_t>(size_t(count), maxPieceBytes));
        piece.resize(readRequest(*request, piece.data(), piece.size()));
        piece.resize(std::strlen(piece.c_str()));
    }
    platform::GuestAddr record = vm.makeTempText(piece);
    return record != 0 ? record : failure;
}

// P@INETCLOSE: ends the download; its handle is invalid from then on.
uint32_t cmdPInetClose(VmContext& vm)
{
    InetRequest* request = requestArg(vm);
    if (request == nullptr)
        return fail(vm, ErrorCode::BadParameter);
    closeRequest(*vm.subsystem<NetSystem>(), request->self);
    return 0;
}

std::span<const vm::CommandBinding> downloadCommands()
{
    static constexpr vm::CommandBinder bind{vm::CommandFamily::Download};
    static constexpr vm::CommandBinding bindings[] = {
        bind("P@INETOPEN", cmdPInetOpen),
        bind("P@INETRECV", cmdPInetRecv),
        bind("P@INETCLOSE", cmdPInetClose),
    };
    static_assert(vm::eachCommandOnce(bindings));
    return bindings;
}

}  // namespace net
