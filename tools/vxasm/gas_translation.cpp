// Layout of the image as GNU assembler text: function table, records,
// constants and VM words as data, native lines passed through. Operands and
// references are checked here, each error tied to its source line.
#include "gas_translation.h"

#include "vm/command_table.h"
#include "vm/program_image.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>

namespace vxasm {

namespace {

// Instruction operands split into plain values and key=value options.
struct Operands {
    // Pointers into the statement's own tokens, valid only as long as that statement.
    std::vector<const Token*> values;
    std::map<std::string, const Token*> options;
};

// One data line of 32-bit words in unsigned decimal: {3, 10} becomes `.long 3, 10`. Callers pass
// at least one value.
std::string words(const std::vector<uint32_t>& values)
{
    std::string text = ".long ";
    for (size_t i = 0; i < values.size(); ++i)
        text += (i ? ", " : "") + std::to_string(values[i]);
    return text;
}

// The native label a line defines ("name:" or "name: instruction"), or "".
std::string nativeLabel(std::string_view code)
{
    // The whole text before the first colon has to be an identifier; otherwise the colon belongs
    // to the instruction and there is no label.
    size_t colon = code.find(':');
    if (colon == std::string_view::npos || !isIdentifier(code.substr(0, colon)))
        return {};
    return std::string(code.substr(0, colon));
}

std::string arguments(size_t count)
{
    return std::to_string(count) + (count == 1 ? " argument" : " arguments");
}

std::string firstWord(std::string_view code)
{
    return std::string(code.substr(0, code.find_first_of(" \t")));
}

// Only VM-level statements count. A `.set` on a native line has another kind and goes to `as`
// unchanged.
bool isSetDirective(const Statement& s)
{
    return s.kind == StatementKind::Instruction && !s.tokens.empty() && s.tokens[0].text == ".set";
}

// A value for .set: a word as .word takes it, or a float (a number with a
// decimal point or an exponent) as its single-precision bits.
std::optional<uint32_t> slotValue(const Token& token)
{
    // Quoted strings and key=value tokens are no values.
    if (token.isString || !token.key.empty())
        return std::nullopt;
    // Integers are tried first, so `1` is the word 1 while `1.0` becomes the bits 0x3F800000.
    if (std::optional<uint32_t> word = parseWord(token.text))
        return word;
    const std::string& text = token.text;
    // `e` is also a hex digit, so hex text is told apart before the search for an exponent.
    // Requiring a point or an exponent keeps an integer too large for a word from being quietly
    // rounded to a float.
    bool hex = text.find("0x") != std::string::npos || text.find("0X") != std::string::npos;
    if (hex || text.find_first_of(".eE") == std::string::npos)
        return std::nullopt;
    float value = 0.0f;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    // The number must use up the whole token: `1.5x` is refused, and so is a value outside the
    // range of a float.
    if (error != std::errc() || stop != end)
        return std::nullopt;
    uint32_t bits;
    // Copies the bit pattern instead of converting the number: 1.5 gives 0x3FC00000.
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Writes the image in one pass, after a first pass over the labels. An error drops the statement
// concerned but not the rest, so one run reports as many errors as it can; translateToGas decides
// from the diagnostics whether the text is usable. The program, output and diagnostics are held by
// reference and must outlive the object.
class Translator {
public:
    Translator(const SourceProgram& program, GasSource& out, std::vector<Diagnostic>& diagnostics)
        : program_(program), out_(out), diagnostics_(diagnostics) {}

    void run();

private:
    void emit(int line, const std::string& text);
    void error(int line, std::string message) { diagnostics_.push_back({line, std::move(message)}); }
    void collectLabels();
    void defineLabel(const std::string& name, int line);
    void userRecord(const FunctionDef& f, bool isMain);
    void externalRecord(const FunctionDef& f);
    void constantData(int line, const std::vector<std::pair<uint32_t, const std::string*>>& constants,
                      const std::vector<uint32_t>& pairOffsets);
    void statement(const Statement& s);
    void setDirective(const Statement& s, const FunctionDef& f);
    void closeSetChunk(int line);
    void emitVmgoto(int line, const std::string& label);
    void nativeLine(const Statement& s);
    void instruction(const Statement& s, const std::string& op, const Operands& operands);
    void callInstruction(const Statement& s, const Operands& operands, bool external);
    void commandInstruction(const Statement& s, const Operands& operands);
    void stringInstruction(const Statement& s, const std::string& op, const Operands& operands);
    void dataDirective(const Statement& s, const std::string& op, const Operands& operands);
    std::optional<uint32_t> value(int line, const Token* token, const char* what);
    std::optional<uint32_t> option(int line, const Operands& operands, const std::string& key, uint32_t fallback);
    int function(int line, const Token* token);

    const SourceProgram& program_;
    GasSource& out_;
    std::vector<Diagnostic>& diagnostics_;
    std::map<std::string, int> labels_;  // name -> defining line
    // Numbers the labels made up here. Command and .set labels share the counter, so no number is
    // used twice.
    int nextLocal_ = 0;
    bool setChunkOpen_ = false;  // .set lines are being gathered into one native chunk
};

void Translator::emit(int line, const std::string& text)
{
    out_.text += text;
    out_.text += '\n';
    out_.sourceLines.push_back(line);
}

void Translator::run()
{
    collectLabels();
    emit(0, ".intel_syntax noprefix");
    emit(0, ".code32");
    emit(0, ".text");
    // Offset 0 of .text. Writing references as `LABEL - __image` makes them differences within one
    // section, which `as` works out itself, so they need no relocation.
    emit(0, "__image:");
    // The function table: one word per function, in program order, with the image offset of its
    // record. The position is the number that call instructions use.
    for (size_t f = 0; f < program_.functions.size(); ++f)
        emit(program_.functions[f].line, ".long __vx_fn_" + std::to_string(f) + " - __image");
    for (size_t f = 0; f < program_.functions.size(); ++f) {
        const FunctionDef& def = program_.functions[f];
        emit(def.line, "__vx_fn_" + std::to_string(f) + ":");
        if (def.external) {
            externalRecord(def);
            continue;
        }
        // Function 0 is the main program and gets the shorter record layout.
        userRecord(def, f == 0);
        for (const Statement& s : def.body) {
            // A run of .set lines is one chunk; a label or anything else ends it.
            if (setChunkOpen_ && (!isSetDirective(s) || !s.label.empty()))
                closeSetChunk(s.line);
            // .set lines bypass statement(), so setDirective has to emit their labels itself.
            if (isSetDirective(s))
                setDirective(s, def);
            else
                statement(s);
        }
        // The function may end on a .set line. An open chunk means the body has at least one
        // statement, so back() is valid.
        if (setChunkOpen_)
            closeSetChunk(def.body.back().line);
    }
}

void Translator::defineLabel(const std::string& name, int line)
{
    // Generated names start with __vx, so a source label of that form could collide with one.
    if (name.rfind("__vx", 0) == 0 || name == "__image")
        return error(line, "label name '" + name + "' is reserved for the assembler");
    auto [it, fresh] = labels_.emplace(name, line);
    if (!fresh)
        error(line, "label '" + name + "' is already defined at line " + std::to_string(it->second));
}

// Labels are known before any code is checked: code may name labels further down.
void Translator::collectLabels()
{
    for (const FunctionDef& f : program_.functions)
        for (const Statement& s : f.body) {
            if (!s.label.empty())
                defineLabel(s.label, s.line);
            // Labels inside native code share the namespace, which lets VM words and vmgoto refer
            // to them.
            if (s.kind == StatementKind::NativeLine && !nativeLabel(s.raw).empty())
                defineLabel(nativeLabel(s.raw), s.line);
        }
}

// Writes the header, the constant count and then the constants; the code follows directly. Main
// has six words, 24 bytes: in a program with a single function and no constants the record is at 4
// and the code at 28. Other functions have five words, two per parameter and three more, so two
// parameters make 12 words.
void Translator::userRecord(const FunctionDef& f, bool isMain)
{
    uint32_t k = uint32_t(f.constants.size());
    if (isMain) {
        emit(f.line, words({0, 0, f.frameSlots, f.globalSlots, 0, k}));
    } else {
        // Compiled images repeat the main program's G in the word the player skips.
        emit(f.line, words({0, 0, f.frameSlots, program_.functions[0].globalSlots, f.parameterCount()}));
        for (uint32_t slot : f.parameterSlots)
            emit(f.line, words({slot, 0}));
        emit(f.line, words({0, 0, k}));
    }
    std::vector<std::pair<uint32_t, const std::string*>> constants;
    std::vector<uint32_t> offsets;
    uint32_t at = 0;
    for (const ConstantDef& c : f.constants) {
        constants.push_back({c.slot, &c.text});
        // Without an offset of its own a constant points at its place in the data area. Each takes
        // 16 header bytes, its text and a zero: after a two-byte text at 0 the next starts at 19.
        // An explicit offset changes only the pair; `at` still advances, because the data itself
        // stays in order.
        offsets.push_back(c.offset.value_or(at));
        at += 16 + uint32_t(c.text.size()) + 1;
    }
    constantData(f.line, constants, offsets);
}

void Translator::externalRecord(const FunctionDef& f)
{
    // Keys only need to be distinct and nonzero: the player looks the names up by them.
    constexpr uint32_t dllKey = 1, nameKey = 2;
    emit(f.line, words({dllKey, nameKey, 0, 0, f.parameterCount(), 0, f.resultType}));
    for (uint32_t type : f.parameterTypes)
        emit(f.line, words({0, type}));
    // The constant count: the library name and the symbol name. The second starts behind the
    // first, so a ten-byte library name puts it at 16 + 10 + 1 = 27.
    emit(f.line, words({2}));
    constantData(f.line, {{dllKey, &f.dllName}, {nameKey, &f.symbolName}},
                 {0, 16 + uint32_t(f.dllName.size()) + 1});
}

// Constant pairs, then the data area: each text as a StringRecord whose length
// and capacity count the terminating zero.
void Translator::constantData(int line, const std::vector<std::pair<uint32_t, const std::string*>>& constants,
                              const std::vector<uint32_t>& pairOffsets)
{
    // All pairs come before any text; their offsets count from the first byte after the last pair.
    for (size_t i = 0; i < constants.size(); ++i)
        emit(line, words({constants[i].first, pairOffsets[i]}));
    for (const auto& [slot, text] : constants) {
        uint32_t length = uint32_t(text->size()) + 1;
        // `hello` has length and capacity 6, then two zero words, and its bytes follow at offset
        // 16.
        emit(line, words({length, length, 0, 0}));
        std::string bytes = ".byte ";
        // Read as unsigned so that bytes from 0x80 up are written as 128 to 255 and not as
        // negative numbers.
        for (unsigned char c : *text)
            bytes += std::to_string(c) + ", ";
        // The terminating zero also completes the list after the last comma; an empty text gives
        // `.byte 0`.
        emit(line, bytes + "0");
    }
}

// The label goes out first, so it marks the offset of whatever the statement produces, or of what
// comes next when the line holds only a label.
void Translator::statement(const Statement& s)
{
    if (!s.label.empty())
        emit(s.line, s.label + ":");
    if (s.kind == StatementKind::NativeBegin)
        return emit(s.line, words({vm::opNative}));
    if (s.kind == StatementKind::NativeLine)
        return nativeLine(s);
    if (s.tokens.empty())
        return;
    Operands operands;
    // Token 0 is the instruction's name. Plain operands keep their order; options may stand
    // anywhere among them.
    for (size_t i = 1; i < s.tokens.size(); ++i) {
        const Token& t = s.tokens[i];
        if (t.key.empty())
            operands.values.push_back(&t);
        else if (!operands.options.emplace(t.key, &t).second)
            return error(s.line, "repeated option '" + t.key + "='");
    }
    instruction(s, s.tokens[0].text, operands);
}

// `.set SLOT VALUE`: mov dword ptr [ebx+4*SLOT], VALUE inside a native
// chunk of its own, opened by the first line of a run.
void Translator::setDirective(const Statement& s, const FunctionDef& f)
{
    // run() has already closed an open chunk before a labelled line, so the label falls on the
    // NATIVE word of a new chunk and jumping to it runs this line.
    if (!s.label.empty())
        emit(s.line, s.label + ":");
    // Opened before the operands are checked. A faulty line still leaves a chunk that
    // closeSetChunk can end properly.
    if (!setChunkOpen_) {
        emit(s.line, words({vm::opNative}));
        setChunkOpen_ = true;
    }
    if (s.tokens.size() != 3 || !s.tokens[1].key.empty() || s.tokens[1].isString)
        return error(s.line, ".set needs a slot and a value");
    std::optional<uint32_t> slot = parseWord(s.tokens[1].text);
    // The frame counts as at least firstVariableSlot slots, even when the function declares fewer.
    uint32_t frame = std::max(f.frameSlots, uint32_t(vm::firstVariableSlot));
    if (!slot)
        return error(s.line, ".set's slot must be a number, not '" + s.tokens[1].text + "'");
    if (*slot == vm::slotResume)
        return error(s.line, ".set cannot write slot 0: it holds where the program goes on");
    if (*slot >= frame)
        return error(s.line, ".set's slot " + std::to_string(*slot) + " lies outside the frame of " +
                                 std::to_string(frame) + " slots");
    std::optional<uint32_t> value = slotValue(s.tokens[2]);
    if (!value)
        return error(s.line, ".set's value must be an integer or a float, not '" + s.tokens[2].text + "'");
    // Slots are four bytes wide: `.set 10 7` becomes `mov dword ptr [ebx+40], 7`. The product is
    // taken in 64 bits so that it cannot wrap.
    emit(s.line, "mov dword ptr [ebx+" + std::to_string(4 * uint64_t(*slot)) + "], " + std::to_string(*value));
}

// Ends a chunk of .set lines: the VM goes on right after it.
void Translator::closeSetChunk(int line)
{
    // The label is placed right behind the chunk's ret, so the VM resumes with the word that
    // follows.
    std::string next = "__vx_set_" + std::to_string(nextLocal_++);
    emitVmgoto(line, next);
    emit(line, next + ":");
    setChunkOpen_ = false;
}

// mov dword ptr [ebx], imm32 (slot 0 = where the VM goes on), then ret.
void Translator::emitVmgoto(int line, const std::string& label)
{
    // Written as bytes to fix the encoding with a four-byte immediate; the whole sequence takes 2
    // + 4 + 1 = 7 bytes.
    emit(line, ".byte 0xc7, 0x03");
    emit(line, ".long " + label + " - __image");
    emit(line, ".byte 0xc3");
}

void Translator::nativeLine(const Statement& s)
{
    // The marker lets lineOfOffset trace a relocation in this line's code back to the source line.
    emit(s.line, lineMarkerPrefix + std::to_string(s.line) + ":");
    std::string_view code = s.raw;
    if (std::string label = nativeLabel(code); !label.empty()) {
        emit(s.line, label + ":");
        code.remove_prefix(label.size() + 1);
        // With nothing after the label the search returns npos, and min() turns that into removing
        // what is left.
        code.remove_prefix(std::min(code.size(), code.find_first_not_of(" \t")));
    }
    // Native code goes to `as` as it stands, which then reports its errors; vmgoto is the one word
    // translated here.
    if (firstWord(code) != "vmgoto")
        return code.empty() ? void() : emit(s.line, std::string(code));
    std::vector<Token> tokens;
    if (!tokenizeLine(code, s.line, tokens, diagnostics_))
        return;
    if (tokens.size() != 2 || !tokens[1].key.empty() || tokens[1].isString)
        return error(s.line, "vmgoto needs one label");
    // labels_ is complete by now, so a jump to a label further down passes this check.
    if (!labels_.count(tokens[1].text))
        return error(s.line, "undefined label '" + tokens[1].text + "'");
    emitVmgoto(s.line, tokens[1].text);
}

void Translator::instruction(const Statement& s, const std::string& op, const Operands& operands)
{
    // The two return instructions are a single word and accept neither operands nor options.
    bool bare = operands.values.empty() && operands.options.empty();
    if (op == "return" || op == "end_function") {
        if (!bare)
            return error(s.line, op + " takes no operands");
        return emit(s.line, words({op == "return" ? uint32_t(vm::opReturn) : uint32_t(vm::opEndFunction)}));
    }
    if (op == "call" || op == "exfunc_call")
        return callInstruction(s, operands, op == "exfunc_call");
    if (op == "command")
        return commandInstruction(s, operands);
    if (op == "str_assign" || op == "str_concat" || op == "str_compare")
        return stringInstruction(s, op, operands);
    if (op == ".org" || op == ".word" || op == ".byte")
        return dataDirective(s, op, operands);
    if (op == "vmgoto")
        return error(s.line, "vmgoto belongs inside a native block");
    error(s.line, "unknown instruction '" + op + "'");
}

// Returns nullopt only after reporting the error, so callers can just give up on the statement.
std::optional<uint32_t> Translator::value(int line, const Token* token, const char* what)
{
    std::optional<uint32_t> v = token->isString ? std::nullopt : parseWord(token->text);
    if (!v)
        error(line, std::string(what) + " must be a number, not '" + token->text + "'");
    return v;
}

// A missing option gives the fallback; a malformed one gives nullopt, already reported. Callers
// must keep the two apart.
std::optional<uint32_t> Translator::option(int line, const Operands& operands, const std::string& key, uint32_t fallback)
{
    auto it = operands.options.find(key);
    return it == operands.options.end() ? std::optional<uint32_t>(fallback) : value(line, it->second, (key + "=").c_str());
}

// Function number for a name or number; -1 after reporting an unknown one.
int Translator::function(int line, const Token* token)
{
    // Names are tried before numbers. In a program with three functions the numbers 0 to 2 are
    // accepted.
    for (size_t f = 0; f < program_.functions.size(); ++f)
        if (!token->isString && program_.functions[f].name == token->text)
            return int(f);
    std::optional<int64_t> number = parseNumber(token->text, 0, int64_t(program_.functions.size()) - 1);
    if (!token->isString && number)
        return int(*number);
    error(line, "unknown function '" + token->text + "'");
    return -1;
}

void Translator::callInstruction(const Statement& s, const Operands& operands, bool external)
{
    const char* op = external ? "exfunc_call" : "call";
    if (operands.values.size() < 2 || !operands.options.empty())
        return error(s.line, std::string(op) + " needs a function, a result slot and the argument slots");
    int f = function(s.line, operands.values[0]);
    if (f < 0)
        return;
    const FunctionDef& callee = program_.functions[f];
    // The two kinds of function have different records, so each call instruction accepts only its
    // own kind.
    if (callee.external != external)
        return error(s.line, "'" + callee.name + (external ? "' is not an .exfunc; use call" : "' is an .exfunc; use exfunc_call"));
    size_t given = operands.values.size() - 2;
    if (given != callee.parameterCount())
        return error(s.line, "function '" + callee.name + "' takes " + arguments(callee.parameterCount()) + ", " +
                                 std::to_string(given) + " given");
    // The words are opcode, function number, result slot and arguments. For exfunc_call the first
    // three stay in place and only the arguments are reversed: 10 11 12 is stored as 12 11 10.
    std::vector<uint32_t> out = {external ? uint32_t(vm::opExfuncCall) : uint32_t(vm::opCall), uint32_t(f)};
    for (size_t i = 1; i < operands.values.size(); ++i) {
        std::optional<uint32_t> slot = value(s.line, operands.values[i], "a slot");
        if (!slot)
            return;
        out.push_back(*slot);
    }
    // The image holds external arguments last first.
    if (external)
        std::reverse(out.begin() + 3, out.end());
    emit(s.line, words(out));
}

void Translator::commandInstruction(const Statement& s, const Operands& operands)
{
    if (operands.values.size() < 2 || !operands.options.empty())
        return error(s.line, "command needs a command name, a result slot and the argument slots");
    const std::string& name = operands.values[0]->text;
    size_t given = operands.values.size() - 2;
    std::optional<uint32_t> number;
    if (name.size() > 1 && name[0] == '#') {
        number = parseWord(name.substr(1));  // raw numbers are left unchecked on purpose: tests use bad ones
        if (!number)
            return error(s.line, "bad command number '" + name + "'");
    } else {
        int found = vm::findCommand(name);
        if (found < 0)
            return error(s.line, "unknown command '" + name + "'");
        // The signature has one character more than the command has arguments: three characters
        // mean two arguments besides the result slot.
        size_t expected = std::strlen(vm::commandTable[found].signature) - 1;
        if (given != expected)
            return error(s.line, "command " + name + " expects " + arguments(expected) + ", " +
                                     std::to_string(given) + " given");
        number = uint32_t(found);
    }
    // The third word is the image offset just past the argument slots, given by a label since the
    // length varies. `command SYSEXIT 0` takes four words: opcode, number, this offset and the
    // result slot.
    std::string next = "__vx_next_" + std::to_string(nextLocal_++);
    std::string text = ".long 3, " + std::to_string(*number) + ", " + next + " - __image";
    // Starts at 1, so the result slot goes out first and the arguments follow.
    for (size_t i = 1; i < operands.values.size(); ++i) {
        std::optional<uint32_t> slot = value(s.line, operands.values[i], "a slot");
        if (!slot)
            return;
        text += ", " + std::to_string(*slot);
    }
    emit(s.line, text);
    emit(s.line, next + ":");
}

void Translator::stringInstruction(const Statement& s, const std::string& op, const Operands& operands)
{
    bool assign = op == "str_assign", compare = op == "str_compare";
    // str_assign takes a target and a source, str_concat two sources and a result, str_compare a
    // comparison code, two operands and a result.
    size_t positional = assign ? 2 : compare ? 4 : 3;
    if (operands.values.size() != positional)
        return error(s.line, op + " takes " + std::to_string(positional) + " operands");
    for (const auto& [key, token] : operands.options)
        if (key != "mode" && key != "flags" && !(assign && key == "offset"))
            return error(s.line, op + " has no option '" + key + "='");
    // Bit 31 marks the first operand and bit 30 the second; `both` sets the two together. Plain
    // numbers are accepted as well.
    static const std::map<std::string, uint32_t> flagNames = {{"first", 0x80000000u}, {"second", 0x40000000u},
                                                               {"both", 0xC0000000u}};
    static const std::map<std::string, uint32_t> codeNames = {{"gt", 42}, {"lt", 43}, {"ge", 44},
                                                              {"le", 45}, {"ne", 46}, {"eq", 48}};
    std::optional<uint32_t> flags = 0;
    if (auto it = operands.options.find("flags"); it != operands.options.end())
        flags = flagNames.count(it->second->text) ? flagNames.at(it->second->text) : value(s.line, it->second, "flags=");
    std::optional<uint32_t> mode = option(s.line, operands, "mode", 0x80);
    std::optional<uint32_t> elementOffset = option(s.line, operands, "offset", 0);
    std::vector<uint32_t> out = {assign ? uint32_t(vm::opStrAssign) : compare ? uint32_t(vm::opStrCompare)
                                                                                  : uint32_t(vm::opStrConcat)};
    // The zeros that stand in for bad options here and below never reach the image, because the
    // line is emitted only if all options were valid. Going on lets errors in the operands be
    // reported too.
    out.push_back(mode.value_or(0));
    for (size_t i = 0; i < positional; ++i) {
        const Token* t = operands.values[i];
        // Names such as `gt` count only as the first operand of str_compare; anywhere else they
        // are reported as not being a number.
        std::optional<uint32_t> v = (compare && i == 0 && codeNames.count(t->text)) ? codeNames.at(t->text)
                                                                                   : value(s.line, t, "an operand");
        if (!v)
            return;
        out.push_back(*v);
    }
    if (assign)
        out.push_back(elementOffset.value_or(0));
    out.push_back(flags.value_or(0));
    // With the defaults, `str_assign 10 9` gives the opcode, 128, 10, 9, 0, 0.
    if (mode && elementOffset && flags)
        emit(s.line, words(out));
}

void Translator::dataDirective(const Statement& s, const std::string& op, const Operands& operands)
{
    if (operands.values.empty() || !operands.options.empty() || (op == ".org" && operands.values.size() != 1))
        return error(s.line, op + (op == ".org" ? " needs one image offset" : " needs values"));
    std::string text = op == ".byte" ? ".byte " : ".long ";
    for (size_t i = 0; i < operands.values.size(); ++i) {
        const Token* t = operands.values[i];
        std::string item;
        if (op == ".byte") {
            // Signed and unsigned spellings both fit: -1 and 255 give the same byte, 255, after
            // the cast below.
            std::optional<int64_t> v = t->isString ? std::nullopt : parseNumber(t->text, -128, 255);
            if (!v)
                return error(s.line, ".byte takes values from -128 to 255, not '" + t->text + "'");
            item = std::to_string(uint8_t(*v));
        } else if (op == ".word" && !t->isString && labels_.count(t->text)) {
            item = t->text + " - __image";  // a label's image offset
        } else {
            std::optional<uint32_t> v = value(s.line, t, op == ".org" ? ".org's offset" : ".word's value (or a label)");
            if (!v)
                return;
            item = std::to_string(*v);
        }
        text += (i ? ", " : "") + item;
    }
    // An .org offset was gathered behind `.long ` like a word, so that prefix is cut off again
    // below. It counts from the start of .text, which is also the start of the image; the gap is
    // filled with zeros.
    if (op != ".org")
        return emit(s.line, text);
    // `as` itself reports an .org that would move backwards, at this line.
    emit(s.line, ".org " + text.substr(std::strlen(".long ")) + ", 0");
}

}  // namespace

bool translateToGas(const SourceProgram& program, GasSource& out, std::vector<Diagnostic>& diagnostics)
{
    // Only diagnostics added by this call decide the result, so errors already in the list do not
    // make it fail, and warnings never do. On failure `out` still holds the text written so far.
    size_t before = diagnostics.size();
    Translator(program, out, diagnostics).run();
    for (size_t i = before; i < diagnostics.size(); ++i)
        if (!diagnostics[i].warning)
            return false;
    return true;
}

}  // namespace vxasm
