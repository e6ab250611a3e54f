/*
 * Talks to an IBus daemon over a D-Bus connection of its own and turns the daemon's signals into
 * composition and candidate messages, which the caller fetches one at a time. Method calls block
 * for their reply; signals are handled only when takeMessage, processKey, setMode or
 * selectCandidate runs pump. There the filter callback records them in pending fields, and flush
 * packs those into the waiting queue. An object is usable only once connect has succeeded, which
 * createIbusInputMethod sees to; findIbusAddress looks for an address to give it.
 */
#include "platform/window/ime_ibus.h"

#include <systemd/sd-bus.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <optional>
#include <set>
#include <vector>

#include "platform/os/text_codec_utf8.h"

namespace platform {

namespace {

constexpr char ibusService[] = "org.freedesktop.IBus";
constexpr char ibusPath[] = "/org/freedesktop/IBus";
constexpr char ibusInterface[] = "org.freedesktop.IBus";
constexpr char contextInterface[] = "org.freedesktop.IBus.InputContext";
// Two seconds. Calls wait for their reply on the caller's thread, so this bounds how long a daemon
// that hangs can hold up one call.
constexpr uint64_t callTimeoutMicroseconds = 2000000;

// Capabilities: the player shows the preedit and the lookup table itself
// (so the desktop's panel shows neither), and its window takes the focus.
constexpr uint32_t capPreeditText = 1, capAuxiliaryText = 2, capLookupTable = 4, capFocus = 8;
// Set in the state of a key event that is a release: with modifiers 1 the state sent is
// 0x40000001.
constexpr uint32_t releaseMask = 1u << 30;

// Attribute types of a preedit text.
constexpr uint32_t attrUnderline = 1, attrForeground = 2, attrBackground = 3;

// Japanese engines the player can switch to when the desktop's is not one,
// first found first, with their property names for modes 1..5.
struct EngineModes {
    const char* engine;
    // Indexed by int(mode) - 1, so the order must follow the numbers of ImeMode: mode 3 takes
    // modes[2], the half-width katakana entry.
    const char* modes[5];
};
constexpr EngineModes japaneseEngines[] = {
    {"mozc-jp",
     {"CompositionMode.HIRAGANA", "CompositionMode.FULL_KATAKANA", "CompositionMode.HALF_KATAKANA",
      "CompositionMode.FULL_ASCII", "CompositionMode.HALF_ASCII"}},
    {"anthy",
     {"InputMode.Hiragana", "InputMode.Katakana", "InputMode.HalfWidthKatakana", "InputMode.WideLatin",
      "InputMode.Latin"}},
};

// A UTF-8 text cut by character positions.
std::string utf8Slice(const std::u32string& text, size_t from, size_t to)
{
    // The positions count code points, not bytes, which is why the text comes in decoded. A range
    // past the end is cut short, and an empty one gives "".
    std::string out;
    for (size_t i = from; i < to && i < text.size(); ++i)
        appendUtf8(text[i], out);
    return out;
}

// One styled range of a preedit. start and end are character positions, with end just past the
// last character covered.
struct Attribute {
    uint32_t type = 0, value = 0, start = 0, end = 0;
};

// An IBusText inside a variant: ("IBusText", {}, text, <("IBusAttrList", {}, [<attribute>...])>).
bool readText(sd_bus_message* m, std::string& text, std::vector<Attribute>* attributes)
{
    // Entering a container gives 0 at the end of an array, so this also returns false when no text
    // is left. readTable relies on that to end its loop over the candidates.
    if (sd_bus_message_enter_container(m, 'v', "(sa{sv}sv)") <= 0 ||
        sd_bus_message_enter_container(m, 'r', "sa{sv}sv") <= 0)
        return false;
    // Strings read from a message point into it and live only as long as it does, hence the copy
    // into `text`.
    const char* name = nullptr;
    const char* value = nullptr;
    if (sd_bus_message_read(m, "s", &name) < 0 || sd_bus_message_skip(m, "a{sv}") < 0 ||
        sd_bus_message_read(m, "s", &value) < 0)
        return false;
    text = value != nullptr ? value : "";
    // Callers that want only the text pass null. The attribute list must still be skipped, or the
    // exits below would find the structure half read.
    if (attributes == nullptr) {
        if (sd_bus_message_skip(m, "v") < 0)
            return false;
    } else {
        if (sd_bus_message_enter_container(m, 'v', "(sa{sv}av)") <= 0 ||
            sd_bus_message_enter_container(m, 'r', "sa{sv}av") <= 0 || sd_bus_message_skip(m, "sa{sv}") < 0 ||
            sd_bus_message_enter_container(m, 'a', "v") <= 0)
            return false;
        // Each attribute is a variant of its own holding a structure; both are left again before
        // the next one is entered.
        while (sd_bus_message_enter_container(m, 'v', "(sa{sv}uuuu)") > 0) {
            Attribute a;
            if (sd_bus_message_enter_container(m, 'r', "sa{sv}uuuu") <= 0 || sd_bus_message_skip(m, "sa{sv}") < 0 ||
                sd_bus_message_read(m, "uuuu", &a.type, &a.value, &a.start, &a.end) < 0 ||
                sd_bus_message_exit_container(m) < 0 || sd_bus_message_exit_container(m) < 0)
                return false;
            attributes->push_back(a);
        }
        // Leaves the array, the structure and the variant of the attribute list, innermost first.
        for (int i = 0; i < 3; ++i)
            if (sd_bus_message_exit_container(m) < 0)
                return false;
    }
    // Leaves the text's own structure and variant, so that the caller can read the argument after
    // it, such as the cursor or the visible flag.
    return sd_bus_message_exit_container(m) >= 0 && sd_bus_message_exit_container(m) >= 0;
}

// The preedit as clauses: the text is cut wherever an attribute starts or
// ends; a clause drawn with a colour of its own is the one being converted.
void preeditClauses(const std::string& text, const std::vector<Attribute>& attributes, ImeMessage& out)
{
    // Attribute positions count characters, so the cuts are made on code points; cutting the UTF-8
    // bytes there could split a character.
    std::u32string chars = decodeUtf8(text);
    if (chars.empty())
        return;
    // The set sorts the cuts and drops duplicates, so no clause is empty. Five characters with an
    // underline over 0..5 and a background over 0..2 give the cuts 0, 2, 5 and the clauses 0..2
    // and 2..5.
    std::set<size_t> cuts = {0, chars.size()};
    for (const Attribute& a : attributes) {
        // Positions past the text are pulled back to its end, which keeps every cut a valid index.
        cuts.insert(std::min<size_t>(a.start, chars.size()));
        cuts.insert(std::min<size_t>(a.end, chars.size()));
    }
    std::vector<size_t> bounds(cuts.begin(), cuts.end());
    bool anyTarget = false;
    std::vector<bool> target;
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        bool highlighted = false;
        // Every attribute edge is a cut, so a clause lies wholly inside an attribute or wholly
        // outside it; comparing the two ends is enough.
        for (const Attribute& a : attributes)
            if ((a.type == attrForeground || a.type == attrBackground) && a.start <= bounds[i] &&
                a.end >= bounds[i + 1])
                highlighted = true;
        target.push_back(highlighted);
        anyTarget = anyTarget || highlighted;
        out.clauses.push_back(utf8Slice(chars, bounds[i], bounds[i + 1]));
    }
    // A second pass, because a plain clause means Converted only when some other clause is the
    // target. In the example above the result is TargetConverted, Converted; with the underline
    // alone it is a single Input clause.
    for (bool t : target)
        out.attributes.push_back(!anyTarget ? ImeClauseAttribute::Input
                                 : t        ? ImeClauseAttribute::TargetConverted
                                            : ImeClauseAttribute::Converted);
}

class IbusInputMethod final : public InputMethod {
public:
    ~IbusInputMethod() override
    {
        // The context is empty when connect failed before the daemon made one; there is then
        // nothing to destroy. The two calls below accept null, which an early failure also leaves.
        if (bus_ != nullptr && !context_.empty())
            sd_bus_call_method(bus_, ibusService, context_.c_str(), contextInterface, "Destroy", nullptr, nullptr,
                               "");
        sd_bus_slot_unref(filter_);
        sd_bus_flush_close_unref(bus_);
    }

    bool connect(const std::string& address)
    {
        // Being a bus client makes the start introduce the connection to the daemon as on any
        // message bus. On a failure the half-made connection stays in bus_ for the destructor to
        // close.
        if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.c_str()) < 0 ||
            sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0)
            return false;
        sd_bus_set_method_call_timeout(bus_, callTimeoutMicroseconds);
        sd_bus_message* reply = nullptr;
        const char* path = nullptr;
        int r = sd_bus_call_method(bus_, ibusService, ibusPath, ibusInterface, "CreateInputContext", nullptr, &reply,
                                   "s", "vindara");
        // The path belongs to the reply, so it is copied before the reply is released.
        if (r >= 0 && sd_bus_message_read(reply, "o", &path) >= 0 && path != nullptr)
            context_ = path;
        sd_bus_message_unref(reply);
        if (context_.empty())
            return false;
        // The filter keeps `this` as its argument, so the object must stay at its address until
        // the destructor drops the slot.
        if (sd_bus_add_filter(bus_, &filter_, &IbusInputMethod::onMessage, this) < 0)
            return false;
        callContext("SetCapabilities", "u", capPreeditText | capAuxiliaryText | capLookupTable | capFocus);
        callContext("FocusIn", "");
        return true;
    }

    ImeMode mode() const override { return mode_; }

    void setMode(ImeMode mode) override
    {
        // Stored before the engine is asked, and kept even when no Japanese engine is found.
        // processKey looks at this value alone to decide whether keys go to the daemon.
        mode_ = mode;
        if (mode == ImeMode::Closed) {
            // Drops the unfinished composition; the pump after it picks up any preedit change the
            // engine has already sent.
            callContext("Reset", "");
            pump();
            return;
        }
        const EngineModes* engine = japaneseEngine();
        if (engine != nullptr)
            callContext("PropertyActivate", "su", engine->modes[int(mode) - 1], uint32_t(1));
        pump();
    }

    void selectCandidate(uint32_t index) override
    {
        if (!tableVisible_ || index >= table_.candidates.size() || table_.pageSize == 0)
            return;
        // Rounds the selection down to the start of its page. With selection 12 and 5 per page the
        // page starts at 10, indexes 10 to 14 are accepted, and 13 is sent as 3. The page size was
        // checked above, as zero would divide by zero.
        uint32_t pageStart = table_.selection / table_.pageSize * table_.pageSize;
        if (index < pageStart || index >= pageStart + table_.pageSize)
            return;  // the engines pick only from the page they show
        callContext("CandidateClicked", "uuu", index - pageStart, uint32_t(1), uint32_t(0));
        pump();
    }

    // Joins the same queue as the engine's messages, so takeMessage gives both kinds back in the
    // order they were queued.
    void post(const ImeMessage& message) override { waiting_.push_back(message); }

    bool takeMessage(ImeMessage& message) override
    {
        // Pumping first lets a caller that merely polls for messages see signals that came long
        // after the last key.
        pump();
        if (waiting_.empty())
            return false;
        message = std::move(waiting_.front());
        waiting_.pop_front();
        return true;
    }

    bool processKey(const ImeKey& key) override
    {
        if (mode_ == ImeMode::Closed)
            return false;
        uint32_t state = key.modifiers | (key.released ? releaseMask : 0);
        sd_bus_message* reply = nullptr;
        // An int, not a bool: sd-bus stores a D-Bus boolean as a whole int. It stays 0 when the
        // call fails or times out, so the key then counts as not taken.
        int handled = 0;
        int r = sd_bus_call_method(bus_, ibusService, context_.c_str(), contextInterface, "ProcessKeyEvent", nullptr,
                                   &reply, "uuu", key.keysym, key.keycode, state);
        if (r >= 0 && sd_bus_message_read(reply, "b", &handled) < 0)
            handled = 0;
        sd_bus_message_unref(reply);
        // Signals that came in while the call waited for its reply are only queued by sd-bus; this
        // turns them into messages before the caller learns whether the key was taken.
        pump();
        return handled != 0;
    }

    void setFocus(bool focused) override { callContext(focused ? "FocusIn" : "FocusOut", ""); }

private:
    // The arguments pass through C varargs, so each must have exactly the type its letter in
    // `types` names; that is why callers write uint32_t(1) and not 1. Waits for the reply but does
    // not report a failure.
    template <class... Args>
    void callContext(const char* method, const char* types, Args... args)
    {
        sd_bus_call_method(bus_, ibusService, context_.c_str(), contextInterface, method, nullptr, nullptr, types,
                           args...);
    }

    // The Japanese engine of the context: the desktop's own when it is one,
    // else the first the daemon has; null when it has none.
    const EngineModes* japaneseEngine()
    {
        if (engineChosen_)
            return engine_;
        // Set before the search, so a null outcome is remembered too and later mode changes do not
        // repeat the calls.
        engineChosen_ = true;
        std::string current = currentEngine();
        for (const EngineModes& e : japaneseEngines)
            if (current == e.engine)
                return engine_ = &e;
        // Asking for an engine is also the test for it: the first SetEngine the daemon accepts
        // decides. engine_ points into the constant table, so it never dangles.
        for (const EngineModes& e : japaneseEngines) {
            sd_bus_error error = SD_BUS_ERROR_NULL;
            int r = sd_bus_call_method(bus_, ibusService, context_.c_str(), contextInterface, "SetEngine", &error,
                                       nullptr, "s", e.engine);
            sd_bus_error_free(&error);
            if (r >= 0)
                return engine_ = &e;
        }
        return nullptr;
    }

    // The name of the context's engine; "" when it has none.
    std::string currentEngine()
    {
        sd_bus_message* reply = nullptr;
        std::string name;
        int r = sd_bus_call_method(bus_, ibusService, context_.c_str(), contextInterface, "GetEngine", nullptr,
                                   &reply, "");
        const char* kind = nullptr;
        const char* engine = nullptr;
        // The engine comes as a structure in a variant: a type name, a dictionary, then the
        // engine's name. Null contents accept any structure, and the fields after the name are
        // left unread.
        if (r >= 0 && sd_bus_message_enter_container(reply, 'v', nullptr) > 0 &&
            sd_bus_message_enter_container(reply, 'r', nullptr) > 0 && sd_bus_message_read(reply, "s", &kind) >= 0 &&
            sd_bus_message_skip(reply, "a{sv}") >= 0 && sd_bus_message_read(reply, "s", &engine) >= 0 &&
            engine != nullptr)
            name = engine;
        sd_bus_message_unref(reply);
        return name;
    }

    // Takes what the bus has sent: what came together becomes at most one
    // composition message (committed text with the preedit that follows it)
    // and one candidate message. Engines may answer a key before they update
    // the preedit, so messages can come some time after the key.
    void pump()
    {
        if (bus_ == nullptr)
            return;
        // Each call handles what is ready without blocking; 0 means nothing is left and a negative
        // value is an error, and both end the loop. The flush waits until then so that signals of
        // one batch are merged.
        while (sd_bus_process(bus_, nullptr) > 0) {
        }
        flush();
    }

    void flush()
    {
        // A commit of one text followed in the same batch by a preedit of the next gives one
        // message, with the first as result and the second as clauses.
        if (result_ || preeditChanged_) {
            ImeMessage m;
            m.clauses = preedit_.clauses;
            m.attributes = preedit_.attributes;
            if (result_) {
                m.hasResult = true;
                m.result = *result_;
            }
            waiting_.push_back(std::move(m));
        }
        // Queued after the composition, so the reader has the current clauses before the
        // candidates for them.
        if (tableOpened_) {
            ImeMessage m = table_;
            m.kind = ImeMessageKind::OpenCandidates;
            waiting_.push_back(std::move(m));
        }
        // Only the pending marks are cleared. preedit_ and table_ stay, as later signals are
        // compared with them and selectCandidate needs the table.
        result_.reset();
        preeditChanged_ = false;
        tableOpened_ = false;
    }

    // Runs inside sd_bus_process, which must not be called again from here; handlers therefore
    // only record state and leave the queueing to flush. Returning 0 lets sd-bus go on handling
    // the message.
    static int onMessage(sd_bus_message* m, void* self, sd_bus_error*)
    {
        auto* ime = static_cast<IbusInputMethod*>(self);
        if (sd_bus_message_is_signal(m, contextInterface, nullptr) > 0)
            ime->onSignal(m);
        return 0;
    }

    void onSignal(sd_bus_message* m)
    {
        std::string member = sd_bus_message_get_member(m) != nullptr ? sd_bus_message_get_member(m) : "";
        if (member == "CommitText") {
            std::string text;
            if (readText(m, text, nullptr)) {
                // Several commits in one batch are joined in order: "a" then "b" gives the result
                // "ab".
                result_ = result_.value_or("") + text;
                // Committing ends the composition; engines say so
                // separately, if at all, and maybe only later.
                setPreedit("", {});
            }
        } else if (member == "UpdatePreeditText" || member == "UpdatePreeditTextWithMode") {
            std::string text;
            std::vector<Attribute> attributes;
            uint32_t cursor = 0;
            int visible = 0;
            // The arguments must be read in the order they were sent; the cursor is taken only to
            // reach the visible flag.
            if (readText(m, text, &attributes) && sd_bus_message_read(m, "ub", &cursor, &visible) >= 0)
                setPreedit(visible ? text : std::string(), attributes);
        } else if (member == "HidePreeditText") {
            setPreedit("", {});
        } else if (member == "UpdateLookupTable") {
            int visible = 0;
            // The table is stored before showTable runs, since that looks at whether it has
            // candidates.
            if (readTable(m) && sd_bus_message_read(m, "b", &visible) >= 0)
                showTable(visible != 0);
        } else if (member == "ShowLookupTable") {
            showTable(true);
        } else if (member == "HideLookupTable") {
            showTable(false);
        }
    }

    void setPreedit(const std::string& text, const std::vector<Attribute>& attributes)
    {
        ImeMessage next;
        preeditClauses(text, attributes, next);
        // Engines may repeat a preedit unchanged, or hide one already empty; neither makes a
        // message.
        if (next.clauses == preedit_.clauses && next.attributes == preedit_.attributes)
            return;
        preedit_ = std::move(next);
        preeditChanged_ = true;
    }

    // The candidates are read when their window opens, as the capture keeps
    // the list of an opening only.
    void showTable(bool visible)
    {
        // Only the step from hidden to visible counts as an opening. An update while visible still
        // replaces table_, so selectCandidate works with the current page, but sends no message.
        // An empty table is treated as hidden.
        if (visible && !tableVisible_ && !table_.candidates.empty())
            tableOpened_ = true;
        tableVisible_ = visible && !table_.candidates.empty();
    }

    // ("IBusLookupTable", {}, page size, cursor, cursor visible, round, orientation, [<text>...], [<label>...])
    bool readTable(sd_bus_message* m)
    {
        if (sd_bus_message_enter_container(m, 'v', nullptr) <= 0 || sd_bus_message_enter_container(m, 'r', nullptr) <= 0)
            return false;
        uint32_t pageSize = 0, cursor = 0;
        int cursorVisible = 0, round = 0;
        int32_t orientation = 0;
        if (sd_bus_message_skip(m, "sa{sv}") < 0 ||
            sd_bus_message_read(m, "uubbi", &pageSize, &cursor, &cursorVisible, &round, &orientation) < 0 ||
            sd_bus_message_enter_container(m, 'a', "v") <= 0)
            return false;
        // Built apart and moved into table_ at the end, so a message that cannot be read leaves
        // the old table whole.
        ImeMessage table;
        std::string text;
        while (readText(m, text, nullptr))
            table.candidates.push_back(text);
        if (sd_bus_message_exit_container(m) < 0 || sd_bus_message_skip(m, "av") < 0 ||
            sd_bus_message_exit_container(m) < 0 || sd_bus_message_exit_container(m) < 0)
            return false;
        // The cursor counts over the whole list, not within the page.
        table.selection = cursor;
        table.pageSize = pageSize;
        // A page size of 0 gives page start 0 here, and selectCandidate then refuses every choice.
        table.pageStart = pageSize != 0 ? cursor / pageSize * pageSize : 0;
        table_ = std::move(table);
        return true;
    }

    sd_bus* bus_ = nullptr;
    sd_bus_slot* filter_ = nullptr;
    std::string context_;
    ImeMode mode_ = ImeMode::Closed;
    bool engineChosen_ = false;
    const EngineModes* engine_ = nullptr;
    ImeMessage preedit_;  // the clauses last said
    bool preeditChanged_ = false;
    // Text committed since the last flush. Empty optional and empty string differ: a commit of ""
    // still makes a message with a result.
    std::optional<std::string> result_;
    ImeMessage table_;
    bool tableVisible_ = false, tableOpened_ = false;
    std::deque<ImeMessage> waiting_;
};

}  // namespace

std::string findIbusAddress(bool explicitOnly)
{
    // The variable wins over the file; set but empty counts as unset.
    if (const char* address = std::getenv("IBUS_ADDRESS"); address != nullptr && *address != 0)
        return address;
    if (explicitOnly)
        return "";
    // The daemon writes IBUS_ADDRESS=... into a file named after the machine
    // and the X display.
    std::ifstream machine("/etc/machine-id");
    std::string machineId;
    // When the file cannot be read the string stays empty, and the check below gives up.
    std::getline(machine, machineId);
    const char* display = std::getenv("DISPLAY");
    if (machineId.empty() || display == nullptr)
        return "";
    std::string host = "unix", number = "0";
    std::string d = display;
    // The last colon splits host from number: ":0.0" gives "unix" and "0", while "remote:10.0"
    // gives "remote" and "10". The screen after the dot is no part of the file name.
    size_t colon = d.rfind(':');
    if (colon == std::string::npos)
        return "";
    if (colon > 0)
        host = d.substr(0, colon);
    number = d.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != 0)
        config = xdg;
    else if (const char* home = std::getenv("HOME"); home != nullptr)
        config = std::string(home) + "/.config";
    std::ifstream file(config + "/ibus/bus/" + machineId + "-" + host + "-" + number);
    // A file that did not open yields no lines, so the answer is "". The prefix is 13 characters
    // long; the rest is kept as it stands, as an address may contain further equals signs.
    for (std::string line; std::getline(file, line);)
        if (line.rfind("IBUS_ADDRESS=", 0) == 0)
            return line.substr(13);
    return "";
}

std::unique_ptr<InputMethod> createIbusInputMethod(const std::string& address)
{
    // An empty address is what findIbusAddress returns when it finds none, so its result can be
    // passed on unchecked.
    if (address.empty())
        return nullptr;
    auto ime = std::make_unique<IbusInputMethod>();
    // On failure the unique_ptr destroys the object, and its destructor cleans up as far as
    // connect had come.
    if (!ime->connect(address))
        return nullptr;
    return ime;
}

}  // namespace platform
