// Tokens of a source line: words, numbers, key=value options and strings.
// Strings are turned into Shift-JIS here, so that everything later works on
// the bytes the image will hold.
#include "source_program.h"

#include "platform/os/text_codec.h"

#include <cctype>

namespace vxasm {

namespace {

// Splits one source line into tokens and offers the number and name checks that work on token
// text. tokenizeLine drops the comment, then collects a word, an optional key and a value on each
// pass; quoted values go through readString, which decodes escapes and lets flushText convert the
// gathered UTF-8. The first malformed string or token adds a diagnostic and ends the line with
// false, while tokens already appended stay in the caller's vector. The number and name checks
// report nothing themselves.
bool isSeparator(char c)
{
    return c == ' ' || c == '\t' || c == ',' || c == '\r';
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Converts the UTF-8 text gathered so far and appends it to `out`.
bool flushText(std::string& pending, std::string& out, int lineNumber, std::vector<Diagnostic>& diagnostics)
{
    if (pending.empty())
        return true;
    // The conversion sets this flag; text that would lose a character is refused here and never
    // reaches the output.
    bool lossless = false;
    std::string converted = platform::utf8ToSjis(pending, &lossless);
    if (!lossless) {
        diagnostics.push_back({lineNumber, "string holds a character with no Shift-JIS form (or bytes that are not UTF-8)"});
        return false;
    }
    out += converted;
    pending.clear();
    return true;
}

// Reads a quoted string starting at line[i] == '"'; leaves i after the closing quote.
bool readString(std::string_view line, size_t& i, int lineNumber, std::string& out,
                std::vector<Diagnostic>& diagnostics)
{
    std::string pending;  // UTF-8 still to convert; \xNN bytes bypass it
    for (++i; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            ++i;
            return flushText(pending, out, lineNumber, diagnostics);
        }
        if (c != '\\') {
            pending += c;
            continue;
        }
        // A backslash as the last character of the line leaves the loop, so the string is reported
        // as not closed.
        if (++i >= line.size())
            break;
        switch (line[i]) {
        case '\\': pending += '\\'; break;
        case '"': pending += '"'; break;
        case 'n': pending += '\n'; break;
        case 't': pending += '\t'; break;
        case 'x': {
            int high = i + 1 < line.size() ? hexDigit(line[i + 1]) : -1;
            int low = i + 2 < line.size() ? hexDigit(line[i + 2]) : -1;
            if (high < 0 || low < 0) {
                diagnostics.push_back({lineNumber, "\\x needs two hex digits"});
                return false;
            }
            // Text gathered before the escape must be converted and appended first, or the raw
            // byte would land ahead of it. For a\x41b the output grows as converted a, byte 0x41,
            // converted b.
            if (!flushText(pending, out, lineNumber, diagnostics))
                return false;
            out += char(high * 16 + low);
            i += 2;
            break;
        }
        default:
            diagnostics.push_back({lineNumber, std::string("unknown escape \\") + line[i]});
            return false;
        }
    }
    diagnostics.push_back({lineNumber, "string is not closed"});
    return false;
}

}  // namespace

std::string_view stripComment(std::string_view line)
{
    bool inString = false;
    for (size_t i = 0; i < line.size(); ++i) {
        // Skips the escaped character, so that \" does not end the string and expose a later
        // semicolon. Outside a string a backslash has no such effect.
        if (inString && line[i] == '\\')
            ++i;
        else if (line[i] == '"')
            inString = !inString;
        else if (line[i] == ';' && !inString)
            return line.substr(0, i);
    }
    return line;
}

bool tokenizeLine(std::string_view line, int lineNumber, std::vector<Token>& tokens,
                  std::vector<Diagnostic>& diagnostics)
{
    line = stripComment(line);
    size_t i = 0;
    for (;;) {
        while (i < line.size() && isSeparator(line[i]))
            ++i;
        if (i >= line.size())
            return true;
        Token token;
        std::string word;
        while (i < line.size() && !isSeparator(line[i]) && line[i] != '"' && line[i] != '=')
            word += line[i++];
        // Only the first = splits the token: a=b=c gives key a and text b=c. With nothing after
        // it, key= yields an empty text.
        if (i < line.size() && line[i] == '=') {
            token.key = word;
            word.clear();
            ++i;
            while (i < line.size() && !isSeparator(line[i]) && line[i] != '"')
                word += line[i++];
        }
        if (i < line.size() && line[i] == '"') {
            // The word was cleared after a key, so key="text" passes here, while abc"text" is
            // rejected.
            if (!word.empty()) {
                diagnostics.push_back({lineNumber, "unexpected '\"' after '" + word + "'"});
                return false;
            }
            if (!readString(line, i, lineNumber, token.text, diagnostics))
                return false;
            token.isString = true;
            if (i < line.size() && !isSeparator(line[i])) {
                diagnostics.push_back({lineNumber, "missing blank after a string"});
                return false;
            }
        } else {
            token.text = word;
        }
        tokens.push_back(std::move(token));
    }
}

std::optional<int64_t> parseNumber(std::string_view text, int64_t minimum, int64_t maximum)
{
    bool negative = !text.empty() && text[0] == '-';
    std::string_view digits = negative ? text.substr(1) : text;
    int base = 10;
    // The prefix counts only with a digit behind it and no minus sign. Both 0x and -0x10 stay
    // decimal and fail at the x.
    if (!negative && digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    // Twelve hex digits stay below 2^48. Leading zeros count towards the limit too.
    if (digits.empty() || digits.size() > 12)  // keeps the sum below inside 64 bits
        return std::nullopt;
    int64_t value = 0;
    for (char c : digits) {
        int d = hexDigit(c);
        // hexDigit also accepts letters, so the base check is what refuses an a in a decimal
        // number.
        if (d < 0 || d >= base)
            return std::nullopt;
        value = value * base + d;
    }
    if (negative)
        value = -value;
    if (value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

std::optional<uint32_t> parseWord(std::string_view text)
{
    std::optional<int64_t> value = parseNumber(text, -2147483648LL, 0xFFFFFFFFLL);
    if (!value)
        return std::nullopt;
    // The conversion wraps modulo 2^32, so -1 and 0xFFFFFFFF give the same word.
    return uint32_t(*value);
}

bool isIdentifier(std::string_view text)
{
    // Names cannot start with a digit, which keeps numbers such as 0x10 apart from labels. The
    // casts are needed because the ctype functions are undefined for negative char values.
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text[0])))
        return false;
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.' && c != '$')
            return false;
    return true;
}

}  // namespace vxasm
