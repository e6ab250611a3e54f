#include <systemd/sd-bus.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/os/session_manager.h"

namespace platform {

namespace {

constexpr char logindService[] = "org.freedesktop.login1";
constexpr char logindPath[] = "/org/freedesktop/login1";
constexpr char logindManager[] = "org.freedesktop.login1.Manager";
// The request only has to reach logind; a host that asks the user for a
// password keeps working on it after this wait, which bounds the player's.
constexpr uint64_t callTimeoutMicroseconds = 3000000;

class LogindSessionManager final : public SessionManager {
public:
    bool request(const SessionRequest& request) override
    {
        sd_bus* bus = nullptr;
        if (sd_bus_open_system(&bus) < 0)
            return false;
        sd_bus_set_method_call_timeout(bus, callTimeoutMicroseconds);
        char* session = nullptr;
        bool hasSession = sd_pid_get_session(0, &session) >= 0 && session != nullptr;
        LogindCall call = logindCallFor(request, hasSession);
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int r;
        if (call.sendsInteractive)
            r = sd_bus_call_method(bus, logindService, logindPath, logindManager, call.method.c_str(), &error,
                                   nullptr, "b", int(request.interactive));
        else if (hasSession)
            r = sd_bus_call_method(bus, logindService, logindPath, logindManager, call.method.c_str(), &error,
                                   nullptr, "s", session);
        else
            r = sd_bus_call_method(bus, logindService, logindPath, logindManager, call.method.c_str(), &error,
                                   nullptr, "u", uint32_t(getuid()));
        sd_bus_error_free(&error);
        std::free(session);
        sd_bus_flush_close_unref(bus);
        return r >= 0;
    }
};

}  // namespace

LogindCall logindCallFor(const SessionRequest& request, bool hasSession)
{
    switch (request.action) {
    case SessionAction::PowerOff: return {"PowerOff", true};
    case SessionAction::Reboot: return {"Reboot", true};
    case SessionAction::LogOff: break;
    }
    // Logging off ends the session the player runs in; outside any session
    // (started from a service, say) the user's sessions are all there is.
    return {hasSession ? "TerminateSession" : "TerminateUser", false};
}

std::unique_ptr<SessionManager> createLogindSessionManager() { return std::make_unique<LogindSessionManager>(); }

}  // namespace platform

namespace platform {

namespace {

class ReportingSessionManager final : public SessionManager {
public:
    bool request(const SessionRequest& request) override
    {
        static const char* const names[] = {"log off from", "power off", "restart"};
        std::fprintf(stderr, "vindara: headless run: the program asked to %s the machine (%s); nothing was done\n",
                     names[int(request.action)], request.interactive ? "asking the user" : "forced");
        return true;
    }
};

}  // namespace

std::unique_ptr<SessionManager> createReportingSessionManager()
{
    return std::make_unique<ReportingSessionManager>();
}

}  // namespace platform
