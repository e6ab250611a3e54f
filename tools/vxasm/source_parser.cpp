// Structure of a source file: .instance, .func/.exfunc headers, .const,
// native blocks and labels. Instruction operands stay tokens; the translator
// checks them once every function and label of the file is known.
#include "source_program.h"

#include <map>
#include <set>

namespace vxasm {

namespace {

using Options = std::map<std::string, std::vector<Token>>;

// Strips blanks and tabs from both ends. A carriage return is removed only at the end, because
// parseSource splits on '\n' and leaves the '\r' of a CRLF file there.
std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Reads key=value options from tokens[first...]. Keys in `listKeys` take the
// plain tokens that follow as further values (`params=9,10,11`).
bool readOptions(const std::vector<Token>& tokens, size_t first, const std::set<std::string>& keys,
                 const std::set<std::string>& listKeys, int line, Options& options, std::vector<Diagnostic>& diagnostics)
{
    // The option that plain tokens currently extend. It is empty until the first key, so a plain
    // token before any key= is an error.
    std::string current;
    for (size_t i = first; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        // `params=9,10,11` arrives as the token 9 with key params, then 10 and 11 without a key.
        // Those two land here and are appended because params is in listKeys; after `frame=8` the
        // same tokens would be refused.
        if (t.key.empty()) {
            if (current.empty() || !listKeys.count(current)) {
                diagnostics.push_back({line, "unexpected '" + t.text + "'"});
                return false;
            }
            options[current].push_back(t);
            continue;
        }
        if (!keys.count(t.key) || options.count(t.key)) {
            diagnostics.push_back({line, (keys.count(t.key) ? "repeated option '" : "unknown option '") + t.key + "='"});
            return false;
        }
        current = t.key;
        // Creates the entry even when no value follows, so callers can tell `params=` (present,
        // empty list) from an absent option, and a second `params=` counts as repeated.
        options[current];
        // A quoted empty string is still a value; only a bare `key=` adds nothing.
        if (t.isString || !t.text.empty())
            options[current].push_back(t);
    }
    return true;
}

// The one plain number value of an option.
std::optional<uint32_t> numberOption(const Options& options, const std::string& key, int line,
                                     std::vector<Diagnostic>& diagnostics)
{
    auto it = options.find(key);
    // Absence is not an error here. Null therefore means either absent, unreported, or malformed,
    // already reported; callers use options.count(key) to tell the two apart.
    if (it == options.end())
        return std::nullopt;
    std::optional<uint32_t> value;
    if (it->second.size() == 1 && !it->second[0].isString)
        value = parseWord(it->second[0].text);
    if (!value)
        diagnostics.push_back({line, key + "= needs one number"});
    return value;
}

// Maps a type name to its external type code, or null for an unknown name. The caller reports the
// error. `none` passes only with allowNone, which results set and parameters do not.
std::optional<uint32_t> externalType(const std::string& name, bool allowNone)
{
    if (name == "int")
        return externalInt;
    if (name == "string")
        return externalString;
    if (name == "none" && allowNone)
        return externalNone;
    return std::nullopt;
}

// Line-by-line state machine that fills program_. Two pieces of state decide how a line is read:
// nativeLine_ sends it to the native block, and current_ names the function that receives code.
// Both arguments are held by reference and must outlive the parser. Most errors drop only the
// offending line, so one run can report several.
class Parser {
public:
    Parser(SourceProgram& program, std::vector<Diagnostic>& diagnostics) : program_(program), diagnostics_(diagnostics) {}

    void parseLine(std::string_view text, int line);
    void finish(int lastLine);

private:
    void error(int line, std::string message) { diagnostics_.push_back({line, std::move(message)}); }
    bool nativeLine(std::string_view text, int line);
    void directive(std::vector<Token>& tokens, int line);
    void function(const std::vector<Token>& tokens, int line);
    void external(const std::vector<Token>& tokens, int line);
    void constant(const std::vector<Token>& tokens, int line);
    void instance(const std::vector<Token>& tokens, int line);
    FunctionDef* codeFunction(int line);
    bool startFunction(const std::vector<Token>& tokens, int line, FunctionDef& f);

    SourceProgram& program_;
    std::vector<Diagnostic>& diagnostics_;
    // An index stays valid when a later header appends to program_.functions.
    int current_ = -1;  // index of the open user function, -1 if none
    // Set by the first label, instruction or `native` of a function; from then on .const is
    // refused.
    bool codeStarted_ = false;
    // Nonzero only while current_ is valid, since `native` is accepted only inside a function;
    // nativeLine relies on this when it indexes functions.
    int nativeLine_ = 0;  // line of the open `native`, 0 outside native blocks
    // Names of .func and .exfunc share this one set, so the two kinds cannot reuse each other's
    // names.
    std::set<std::string> names_;
};

void Parser::parseLine(std::string_view text, int line)
{
    // Native code must be taken before tokenizing, because its syntax is not that of the VM
    // source. A false result means the line is a function directive that ended the block, and it
    // is then parsed normally below.
    if (nativeLine_ != 0 && nativeLine(text, line))
        return;
    std::vector<Token> tokens;
    if (!tokenizeLine(text, line, tokens, diagnostics_) || tokens.empty())
        return;
    std::string label;
    const Token& first = tokens[0];
    // `loop:` gives the label loop. The size test keeps a lone `:` from becoming an empty label,
    // and a quoted string ending in a colon is not a label.
    if (first.key.empty() && !first.isString && first.text.size() > 1 && first.text.back() == ':') {
        label = first.text.substr(0, first.text.size() - 1);
        if (!isIdentifier(label))
            return error(line, "bad label name '" + label + "'");
        // With the label gone, tokens[0] is the directive or mnemonic for the checks below. A line
        // holding only a label leaves the list empty, hence their empty() tests.
        tokens.erase(tokens.begin());
    }
    // .org, .word and .byte are not in this list: they occupy space in the image, so they go into
    // the function body as statements and may carry a label.
    bool structural = !tokens.empty() && (tokens[0].text == ".func" || tokens[0].text == ".exfunc" ||
                                          tokens[0].text == ".endfunc" || tokens[0].text == ".instance" ||
                                          tokens[0].text == ".const");
    if (structural) {
        if (!label.empty())
            return error(line, "a label cannot stand before " + tokens[0].text);
        return directive(tokens, line);
    }
    FunctionDef* f = codeFunction(line);
    if (f == nullptr)
        return;
    // A label alone becomes an Instruction statement without tokens, which keeps its position in
    // the body.
    Statement s{line, StatementKind::Instruction, label, std::move(tokens), {}};
    if (!s.tokens.empty() && s.tokens[0].text == "endnative")
        return error(line, "endnative without native");
    if (!s.tokens.empty() && s.tokens[0].text == "native") {
        if (s.tokens.size() != 1)
            return error(line, "native takes no operands; the code goes on the following lines");
        s.kind = StatementKind::NativeBegin;
        // Remembers the opening line as well as the state, so an unclosed block is reported where
        // it began.
        nativeLine_ = line;
    }
    codeStarted_ = true;
    f->body.push_back(std::move(s));
}

// Inside a native block: true when the line was consumed as native code.
bool Parser::nativeLine(std::string_view text, int line)
{
    std::string_view code = trim(stripComment(text));
    if (code.empty())
        return true;
    std::string_view word = code.substr(0, code.find_first_of(" \t"));
    if (word == "endnative") {
        // Operands after endnative are an error, but the block still closes, so the following
        // lines are not swallowed as native code.
        if (code != word)
            error(line, "endnative takes no operands");
        nativeLine_ = 0;
        return true;
    }
    // A function directive inside a block means endnative was forgotten. Closing the block here
    // limits the damage to one error, and returning false lets parseLine handle the header itself.
    if (word == ".func" || word == ".exfunc" || word == ".endfunc") {
        error(nativeLine_, "native block is not closed with endnative");
        nativeLine_ = 0;
        return false;
    }
    // The text is kept whole, without comment and outer blanks, in place of tokens. Blank lines
    // were skipped above, and each statement keeps its own source line.
    program_.functions[current_].body.push_back({line, StatementKind::NativeLine, {}, {}, std::string(code)});
    return true;
}

// The function that receives code at this line, or null after reporting why none does.
FunctionDef* Parser::codeFunction(int line)
{
    if (current_ < 0) {
        error(line, program_.functions.empty() ? "code before the first .func" : "code outside a .func");
        return nullptr;
    }
    return &program_.functions[current_];
}

// Dispatches the five names parseLine recognizes as structural. Once the other four are ruled out,
// what remains is .endfunc.
void Parser::directive(std::vector<Token>& tokens, int line)
{
    const std::string& name = tokens[0].text;
    if (name == ".func")
        return function(tokens, line);
    if (name == ".exfunc")
        return external(tokens, line);
    if (name == ".const")
        return constant(tokens, line);
    if (name == ".instance")
        return instance(tokens, line);
    if (tokens.size() != 1)
        return error(line, ".endfunc takes no operands");
    if (current_ < 0)
        return error(line, ".endfunc without .func");
    current_ = -1;
}

// Common start of .func and .exfunc: checks and reserves the name, then closes the open function,
// which is why .endfunc is optional. The name is reserved before the options are read, so a header
// rejected later still occupies it.
bool Parser::startFunction(const std::vector<Token>& tokens, int line, FunctionDef& f)
{
    if (tokens.size() < 2 || !tokens[1].key.empty() || tokens[1].isString || !isIdentifier(tokens[1].text)) {
        error(line, tokens[0].text + " needs a function name");
        return false;
    }
    if (!names_.insert(tokens[1].text).second) {
        error(line, "function '" + tokens[1].text + "' is already defined");
        return false;
    }
    f.line = line;
    f.name = tokens[1].text;
    // function() sets this again once its header is accepted; after .exfunc it stays -1, so code
    // there is reported as outside a .func.
    current_ = -1;
    codeStarted_ = false;
    return true;
}

void Parser::function(const std::vector<Token>& tokens, int line)
{
    FunctionDef f;
    Options options;
    if (!startFunction(tokens, line, f) ||
        !readOptions(tokens, 2, {"frame", "globals", "params"}, {"params"}, line, options, diagnostics_))
        return;
    // The main program is whichever function is stored first, so this must be read before the
    // push_back below.
    bool isMain = program_.functions.empty();
    std::optional<uint32_t> frame = numberOption(options, "frame", line, diagnostics_);
    // A malformed frame= was already reported by numberOption; only a missing one needs a message
    // here.
    if (!frame && !options.count("frame"))
        error(line, ".func needs frame=N");
    if (options.count("globals")) {
        if (!isMain)
            error(line, "globals= belongs on the first function (the main program) only");
        f.globalSlots = numberOption(options, "globals", line, diagnostics_).value_or(0);
    }
    if (options.count("params") && isMain)
        error(line, "the first function is the main program and takes no params=");
    for (const Token& t : options["params"]) {
        std::optional<uint32_t> slot = t.isString ? std::nullopt : parseWord(t.text);
        if (!slot)
            error(line, "params= needs slot numbers, not '" + t.text + "'");
        // A bad slot is stored as 0 so that later parameters keep their positions: `params=9,x,11`
        // gives 9, 0, 11 and one error.
        f.parameterSlots.push_back(slot.value_or(0));
    }
    f.frameSlots = frame.value_or(0);
    // Stored even after option value errors, so the body that follows is still checked against an
    // open function. The recorded errors keep main from translating the program.
    program_.functions.push_back(std::move(f));
    current_ = int(program_.functions.size()) - 1;
}

void Parser::external(const std::vector<Token>& tokens, int line)
{
    FunctionDef f;
    Options options;
    if (!startFunction(tokens, line, f) ||
        !readOptions(tokens, 2, {"dll", "symbol", "result", "params"}, {"params"}, line, options, diagnostics_))
        return;
    // Keeps index 0 for the main program, as external functions go into the same list as user
    // functions.
    if (program_.functions.empty())
        return error(line, "the first function is the main program; it must be a .func");
    f.external = true;
    for (const char* key : {"dll", "symbol"}) {
        // A missing option reads as an empty list through operator[], so absent, repeated,
        // unquoted and empty values all give the same message.
        if (options[key].size() != 1 || !options[key][0].isString || options[key][0].text.empty())
            error(line, std::string(".exfunc needs ") + key + "=\"...\"");
        else
            (key[0] == 'd' ? f.dllName : f.symbolName) = options[key][0].text;
    }
    if (options.count("result")) {
        std::optional<uint32_t> type;
        if (options["result"].size() == 1)
            type = externalType(options["result"][0].text, true);
        if (!type)
            error(line, "result= must be int, string or none");
        f.resultType = type.value_or(externalNone);
    }
    for (const Token& t : options["params"]) {
        std::optional<uint32_t> type = externalType(t.text, false);
        if (!type)
            error(line, "params= takes int or string, not '" + t.text + "'");
        f.parameterTypes.push_back(type.value_or(externalInt));
    }
    program_.functions.push_back(std::move(f));
}

void Parser::constant(const std::vector<Token>& tokens, int line)
{
    if (current_ < 0)
        return error(line, ".const outside a .func");
    if (codeStarted_)
        return error(line, ".const must come before the function's first instruction or label");
    ConstantDef c;
    c.line = line;
    std::optional<uint32_t> slot;
    // The size test also guards tokens[2] below: with fewer than three tokens slot stays null and
    // the || stops there.
    if (tokens.size() >= 3 && tokens[1].key.empty() && !tokens[1].isString)
        slot = parseWord(tokens[1].text);
    if (!slot || !tokens[2].isString || !tokens[2].key.empty())
        return error(line, ".const needs a slot number and a \"text\"");
    Options options;
    if (!readOptions(tokens, 3, {"offset"}, {}, line, options, diagnostics_))
        return;
    c.slot = *slot;
    c.text = tokens[2].text;
    if (options.count("offset")) {
        c.offset = numberOption(options, "offset", line, diagnostics_);
        // numberOption has already reported the bad value. Without offset= the field is left as it
        // was, so an absent offset stays distinct from offset=0.
        if (!c.offset)
            return;
    }
    program_.functions[current_].constants.push_back(std::move(c));
}

void Parser::instance(const std::vector<Token>& tokens, int line)
{
    if (!program_.functions.empty())
        return error(line, ".instance must come before the first function");
    if (tokens.size() != 2 || !tokens[1].key.empty())
        return error(line, ".instance needs one value: a character such as L, or a byte such as 0x4C");
    // The numeric reading is tried first, so `.instance 7` stores the byte 7, while the quoted "7"
    // skips it and stores the character code 0x37. `.instance L` is no number and stores 0x4C.
    std::optional<int64_t> value = tokens[1].isString ? std::nullopt : parseNumber(tokens[1].text, 0, 255);
    if (value)
        program_.instanceByte = uint8_t(*value);
    else if (tokens[1].text.size() == 1)
        program_.instanceByte = uint8_t(tokens[1].text[0]);
    else
        error(line, ".instance needs one character or a byte value 0..255");
}

// Reports what only the end of the file can show; call it once, after the last parseLine.
void Parser::finish(int lastLine)
{
    if (nativeLine_ != 0)
        error(nativeLine_, "native block is not closed with endnative");
    if (program_.functions.empty())
        error(lastLine, "no .func: the file needs at least the main program");
}

}  // namespace

// Parses the whole text and returns the program even when errors were found, so the caller must
// look at diagnostics before using it.
SourceProgram parseSource(std::string_view text, std::vector<Diagnostic>& diagnostics)
{
    SourceProgram program;
    Parser parser(program, diagnostics);
    int line = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        parser.parseLine(text.substr(start, end - start), ++line);
        start = end + 1;
    }
    parser.finish(line);
    return program;
}

}  // namespace vxasm
