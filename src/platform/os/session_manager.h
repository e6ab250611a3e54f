// Requests to the host's session manager: ending the user's session, powering
// the machine off or restarting it, as a program may ask.
#pragma once

#include <memory>
#include <string>

namespace platform {

enum class SessionAction { LogOff, PowerOff, Reboot };

struct SessionRequest {
    SessionAction action = SessionAction::LogOff;
    // True lets the host ask the user (to authorise it, or to confirm);
    // false asks that it be done without questions where the host allows.
    bool interactive = true;
};

class SessionManager {
public:
    virtual ~SessionManager() = default;
    // Sends the request without waiting for it to be carried out; false when
    // it could not be sent (no session manager reachable).
    virtual bool request(const SessionRequest& request) = 0;
};

// The systemd-logind manager on the system bus; the bus is opened per request.
std::unique_ptr<SessionManager> createLogindSessionManager();

// For headless runs (tests, CI): says on standard error what it would have
// asked for and asks nothing, so no test run can end the machine's session.
std::unique_ptr<SessionManager> createReportingSessionManager();

// How a request is put to logind: the Manager method, and its argument.
struct LogindCall {
    std::string method;        // "PowerOff", "Reboot", "TerminateSession" or "TerminateUser"
    bool sendsInteractive;     // PowerOff and Reboot take the interactive flag
};
// `hasSession` tells whether the player runs inside a login session: log off
// then ends that session, otherwise every session of the user.
LogindCall logindCallFor(const SessionRequest& request, bool hasSession);

}  // namespace platform
