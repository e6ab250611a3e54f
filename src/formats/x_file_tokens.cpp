// The token layer of the .x reader: header, inflation of compressed bodies,
// and one token stream over text and binary bodies.
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "formats/x_file_internal.h"

namespace formats::xfile {
namespace {

// The bytes are put together low byte first, so the result does not depend on the host's byte
// order or on alignment. The caller must have checked that the two bytes exist; the same holds for
// four bytes in readU32.
uint16_t readU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t readU32(const uint8_t* p)
{
    // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by
    // 24 would run into the sign bit.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Binary token codes.
constexpr uint16_t tokName = 0x01, tokString = 0x02, tokInteger = 0x03, tokGuid = 0x05, tokIntegerList = 0x06,
                   tokFloatList = 0x07, tokOpenBrace = 0x0A, tokCloseBrace = 0x0B, tokComma = 0x13,
                   tokSemicolon = 0x14, tokTemplate = 0x1F;

// Punctuation and type words that only appear inside template declarations.
bool isDeclarationToken(uint16_t token)
{
    return (token >= 0x0C && token <= 0x12) || (token >= 0x28 && token <= 0x34);
}

// Tells where a bare word ends. '#' and '/' are not in the set, so a comment mark inside a word,
// as in a#b, stays part of it; comments are only seen where skipTextSpace starts on one.
bool isTextDelimiter(uint8_t c)
{
    switch (c) {
    case ' ': case '\t': case '\r': case '\n': case '\v': case '\f':
    case '{': case '}': case '"': case '<': case '>': case '[': case ']': case '(': case ')': case ',': case ';':
        return true;
    default:
        return c == 0;
    }
}

// A whole word parsed as a number. Leading '+' is allowed as older writers
// put it there.
bool parseNumber(std::string_view word, double& value, bool& integral)
{
    const char* first = word.data();
    const char* last = first + word.size();
    if (first != last && *first == '+')
        ++first;
    // from_chars also takes words such as inf and nan, which must stay names here, so the first
    // character has to look like a number.
    if (first == last || !((*first >= '0' && *first <= '9') || *first == '-' || *first == '.'))
        return false;
    auto [end, ec] = std::from_chars(first, last, value);
    // The whole word must be used up: 12abc stops at the 'a' and is refused, so it can still be a
    // name. A value out of range, such as 1e999, is refused as well.
    if (ec != std::errc() || end != last)
        return false;
    // This goes by spelling, not by value: 10 is integral, 10.0 and 1e1 are not. readUint relies
    // on it.
    integral = word.find_first_of(".eE") == std::string_view::npos;
    return true;
}

}  // namespace

bool readHeader(std::span<const uint8_t> bytes, Header& header)
{
    // The fixed header is 16 bytes: the magic, four bytes that are not looked at here, the format
    // tag at 8 and the float size at 12. The spaces in the tags below count.
    if (bytes.size() < 16 || std::memcmp(bytes.data(), "xof ", 4) != 0)
        return false;
    std::string_view format(reinterpret_cast<const char*>(bytes.data()) + 8, 4);
    std::string_view floats(reinterpret_cast<const char*>(bytes.data()) + 12, 4);
    if (format == "txt ")
        header = {Encoding::Text, false, false};
    else if (format == "bin ")
        header = {Encoding::Binary, false, false};
    else if (format == "tzip")
        header = {Encoding::Text, true, false};
    else if (format == "bzip")
        header = {Encoding::Binary, true, false};
    else
        return false;
    // The header has already been written when the float size is refused, so its contents mean
    // something only after a true result.
    if (floats == "0064")
        header.doubles = true;
    else if (floats != "0032")
        return false;
    return true;
}

// Walks the blocks after the 4-byte total; each has its output size, its input size, the signature
// and a raw deflate stream. Output is appended to body, which should come in empty, since its size
// is both the start of the window and what the total is checked against. After a failure body may
// hold part of the output.
bool inflateBody(std::span<const uint8_t> blocks, std::vector<uint8_t>& body, std::string& message)
{
    if (blocks.size() < 4) {
        message = "compressed file without its size";
        return false;
    }
    uint32_t declaredTotal = readU32(blocks.data());
    size_t at = 4;
    z_stream z{};
    // Negative window bits ask zlib for raw deflate data, with no zlib header or checksum around
    // it.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
        message = "inflater could not start";
        return false;
    }
    bool ok = true;
    while (ok && at < blocks.size()) {
        if (blocks.size() - at < 6) {
            message = "compressed block header cut short";
            ok = false;
            break;
        }
        uint16_t outSize = readU16(blocks.data() + at);
        uint16_t inSize = readU16(blocks.data() + at + 2);  // counts the "CK" signature
        at += 4;
        // The order of the tests matters: once inSize is at least 2 and fits in the bytes left,
        // both signature bytes can be read and inSize - 2 below cannot wrap around.
        if (inSize < 2 || inSize > blocks.size() - at || blocks[at] != 'C' || blocks[at + 1] != 'K') {
            message = "compressed block without its signature or cut short";
            ok = false;
            break;
        }
        size_t start = body.size();
        body.resize(start + outSize);
        // One inflater serves all blocks. The reset also drops its window, so the dictionary has
        // to be set again after it, not before.
        inflateReset(&z);
        // Each block goes on from the output before it, as one long stream would.
        if (start > 0) {
            // Deflate reaches back at most 32768 bytes. With 40000 bytes already out, the
            // dictionary is bytes 7232 to 39999.
            size_t window = std::min<size_t>(start, 32768);
            inflateSetDictionary(&z, body.data() + start - window, uInt(window));
        }
        z.next_in = const_cast<Bytef*>(blocks.data() + at + 2);
        z.avail_in = inSize - 2u;
        z.next_out = body.data() + start;
        z.avail_out = outSize;
        int rc = inflate(&z, Z_FINISH);
        // Both tests are needed: a stream too long for its output does not reach its end, and one
        // too short ends with output space left over.
        if (rc != Z_STREAM_END || z.avail_out != 0) {
            message = "compressed block does not inflate to its declared " + std::to_string(outSize) + " bytes";
            ok = false;
        }
        at += inSize;
    }
    // Faults in the loop break out instead of returning, so that the inflater's memory is freed
    // here in every case.
    inflateEnd(&z);
    // Writers count the 16-byte header in the total; accept a total of the body alone too.
    if (ok && declaredTotal != body.size() + 16 && declaredTotal != body.size()) {
        message = "compressed blocks hold " + std::to_string(body.size()) + " bytes, the file declares " +
                  std::to_string(declaredTotal);
        ok = false;
    }
    return ok;
}

// The stream keeps pointers into body and copies nothing, and text_ is a view of the same bytes.
// They must stay alive and unmoved as long as the stream or that text is used.
TokenStream::TokenStream(std::span<const uint8_t> body, Encoding encoding, bool doubles)
    : begin_(body.data()), at_(body.data()), end_(body.data() + body.size()), encoding_(encoding), doubles_(doubles)
{
}

// Keeps the first fault only; later ones leave status, message and offset alone. It returns false
// so that a reader can report and leave in one statement.
bool TokenStream::fail(XReadStatus status, std::string message)
{
    if (status_ == XReadStatus::Ok) {
        status_ = status;
        message_ = std::move(message);
        faultOffset_ = offset();
    }
    at_ = end_;  // nothing more is read after a fault
    pendingCount_ = 0;
    return false;
}

// Steps through structure only: numbers are passed over silently and Token::Value does not reach
// the caller. Whoever wants the numbers must call readUint or readFloat at the right place
// instead.
Token TokenStream::next()
{
    if (failed())
        return Token::Error;
    for (;;) {
        Token t = encoding_ == Encoding::Text ? nextText() : nextBinary();
        if (t != Token::Value)
            return t;
    }
}

// Commas and semicolons count as space, so 1;2,,3 reads as three numbers and the separators are
// not checked against any template.
void TokenStream::skipTextSpace()
{
    while (at_ < end_) {
        uint8_t c = *at_;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ';' || c == '\v' || c == '\f' || c == 0) {
            ++at_;
        } else if (c == '#' || (c == '/' && end_ - at_ > 1 && at_[1] == '/')) {
            while (at_ < end_ && *at_ != '\n')
                ++at_;
        } else {
            return;
        }
    }
}

Token TokenStream::nextText()
{
    skipTextSpace();
    if (at_ == end_)
        return Token::End;
    const uint8_t* start = at_;
    switch (*at_) {
    case '{': ++at_; return Token::OpenBrace;
    case '}': ++at_; return Token::CloseBrace;
    case '[': case ']': case '(': case ')': case '>': ++at_; return Token::Other;
    case '"': case '<': {
        uint8_t close = *at_ == '"' ? '"' : '>';
        // The text runs to the first closing mark, with no escape characters, and the view leaves
        // out both marks.
        const void* found = std::memchr(at_ + 1, close, size_t(end_ - at_ - 1));
        if (found == nullptr) {
            fail(XReadStatus::Truncated, close == '"' ? "string not closed" : "class id not closed");
            return Token::Error;
        }
        text_ = std::string_view(reinterpret_cast<const char*>(start + 1),
                                 size_t(static_cast<const uint8_t*>(found) - start - 1));
        at_ = static_cast<const uint8_t*>(found) + 1;
        return close == '"' ? Token::String : Token::Guid;
    }
    default:
        break;
    }
    // Separators were skipped and brackets and quotes handled above, so the word has at least one
    // byte and the loop in next() moves forward.
    while (at_ < end_ && !isTextDelimiter(*at_))
        ++at_;
    text_ = std::string_view(reinterpret_cast<const char*>(start), size_t(at_ - start));
    double value;
    bool integral;
    if (parseNumber(text_, value, integral))
        return Token::Value;
    return text_ == "template" ? Token::Template : Token::Name;
}

Token TokenStream::nextBinary()
{
    if (pendingCount_ > 0) {  // values of a list the caller left unread
        // Steps over the rest of an opened list: with 3 of 10 floats read, 7 are left, so 28
        // bytes, or 56 with doubles. valueBinary checked that they exist when it opened the list.
        at_ += pendingCount_ * (pendingKind_ == ListKind::Floats && doubles_ ? 8 : 4);
        pendingCount_ = 0;
    }
    for (;;) {
        if (at_ == end_)
            return Token::End;
        if (end_ - at_ < 2) {
            fail(XReadStatus::Truncated, "token cut short");
            return Token::Error;
        }
        uint16_t token = readU16(at_);
        at_ += 2;
        size_t left = size_t(end_ - at_);
        switch (token) {
        case tokName:
        case tokString: {
            // Subtracting from the bytes left, once there are at least 4, avoids an overflow that
            // adding to a huge length could cause. With 10 bytes left, a length up to 6 passes.
            if (left < 4 || readU32(at_) > left - 4) {
                fail(XReadStatus::Truncated, "name or string longer than the bytes left");
                return Token::Error;
            }
            uint32_t length = readU32(at_);
            text_ = std::string_view(reinterpret_cast<const char*>(at_ + 4), length);
            at_ += 4 + length;
            return token == tokName ? Token::Name : Token::String;
        }
        case tokInteger:
            if (left < 4) {
                fail(XReadStatus::Truncated, "integer cut short");
                return Token::Error;
            }
            at_ += 4;
            return Token::Value;
        case tokGuid:
            if (left < 16) {
                fail(XReadStatus::Truncated, "class id cut short");
                return Token::Error;
            }
            at_ += 16;
            return Token::Guid;
        case tokIntegerList:
        case tokFloatList: {
            size_t size = token == tokFloatList && doubles_ ? 8 : 4;
            // Dividing the space instead of multiplying the count keeps a huge count from
            // overflowing. With 20 bytes left and doubles, (20 - 4) / 8 allows 2 values.
            if (left < 4 || readU32(at_) > (left - 4) / size) {
                fail(XReadStatus::Truncated, "list longer than the bytes left");
                return Token::Error;
            }
            at_ += 4 + size_t(readU32(at_)) * size;
            return Token::Value;
        }
        case tokOpenBrace: return Token::OpenBrace;
        case tokCloseBrace: return Token::CloseBrace;
        case tokTemplate: return Token::Template;
        case tokComma:
        case tokSemicolon:
            continue;
        default:
            if (isDeclarationToken(token))
                return Token::Other;
            // Steps back so that the fault is recorded at the unknown token and not behind it.
            at_ -= 2;
            fail(XReadStatus::Malformed, "unknown token " + std::to_string(token));
            return Token::Error;
        }
    }
}

bool TokenStream::valueText(double& value, bool& integral)
{
    skipTextSpace();
    if (at_ == end_)
        return fail(XReadStatus::Truncated, "input ends where a number was expected");
    const uint8_t* start = at_;
    while (at_ < end_ && !isTextDelimiter(*at_))
        ++at_;
    std::string_view word(reinterpret_cast<const char*>(start), size_t(at_ - start));
    if (!parseNumber(word, value, integral)) {
        // Goes back to the start of the word so that the fault is recorded there. Where a bracket
        // stands, the word is empty and is refused in the same way.
        at_ = start;
        return fail(XReadStatus::Malformed, "a number was expected");
    }
    return true;
}

// Delivers one number per call. The loop looks for a single integer or opens a list, and the part
// after it takes the next value of the open list, so later calls carry on where this one stopped.
// An empty list leaves the count at 0 and the loop goes on to the next token.
bool TokenStream::valueBinary(double& value, bool wantInteger)
{
    while (pendingCount_ == 0) {
        if (end_ - at_ < 2)
            return fail(XReadStatus::Truncated, "input ends where a number was expected");
        uint16_t token = readU16(at_);
        size_t left = size_t(end_ - at_ - 2);
        if (token == tokComma || token == tokSemicolon) {
            at_ += 2;
        } else if (token == tokInteger) {
            if (left < 4)
                return fail(XReadStatus::Truncated, "integer cut short");
            value = readU32(at_ + 2);
            at_ += 6;
            return true;
        } else if (token == tokIntegerList || token == tokFloatList) {
            ListKind kind = token == tokFloatList ? ListKind::Floats : ListKind::Integers;
            size_t size = kind == ListKind::Floats && doubles_ ? 8 : 4;
            if (left < 4 || readU32(at_ + 2) > (left - 4) / size)
                return fail(XReadStatus::Truncated, "list longer than the bytes left");
            pendingCount_ = readU32(at_ + 2);
            pendingKind_ = kind;
            // Two bytes of token and four of count; at_ now stands on the first value.
            at_ += 6;
        } else {
            return fail(XReadStatus::Malformed, "a number was expected");
        }
    }
    // Integers are accepted where a float is wanted, but a float list is refused for an integer
    // and not rounded.
    if (pendingKind_ == ListKind::Integers) {
        value = readU32(at_);
        at_ += 4;
    } else if (wantInteger) {
        return fail(XReadStatus::Malformed, "an integer was expected, the list holds floats");
    } else if (doubles_) {
        // The values can lie at any address in the body, so they are copied out and not read
        // through a cast pointer.
        std::memcpy(&value, at_, 8);
        at_ += 8;
    } else {
        float f;
        std::memcpy(&f, at_, 4);
        value = f;
        at_ += 4;
    }
    --pendingCount_;
    return true;
}

bool TokenStream::readUint(uint32_t& value)
{
    if (failed())
        return false;
    double v;
    if (encoding_ == Encoding::Binary) {
        if (!valueBinary(v, true))
            return false;
    } else {
        bool integral = false;
        if (!valueText(v, integral))
            return false;
        // Must come before the conversion below, which is undefined for a double outside the range
        // of uint32_t. Binary integers are read as 32-bit unsigned values and need no such test.
        if (!integral || v < 0 || v > 4294967295.0)
            return fail(XReadStatus::Malformed, "a whole number from 0 to 4294967295 was expected");
    }
    value = uint32_t(v);
    return true;
}

bool TokenStream::readFloat(float& value)
{
    if (failed())
        return false;
    double v;
    bool integral;
    if (!(encoding_ == Encoding::Binary ? valueBinary(v, false) : valueText(v, integral)))
        return false;
    value = float(v);
    return true;
}

// Stops at the first failure, with the values before it already stored. A count of 0 succeeds
// without looking at the stream, even after a fault.
bool TokenStream::readFloats(float* values, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (!readFloat(values[i]))
            return false;
    return true;
}

bool TokenStream::readString(std::string& value)
{
    if (failed())
        return false;
    if (encoding_ == Encoding::Text) {
        skipTextSpace();
        if (at_ == end_ || *at_ != '"')
            return fail(at_ == end_ ? XReadStatus::Truncated : XReadStatus::Malformed, "a string was expected");
    } else {
        // next() would drop the unread numbers and find a later string, so what comes next is
        // checked before it is called. The text branch looks for the quote for the same reason.
        if (pendingCount_ > 0)
            return fail(XReadStatus::Malformed, "a string was expected, found a number");
        while (end_ - at_ >= 2 && (readU16(at_) == tokComma || readU16(at_) == tokSemicolon))
            at_ += 2;
        if (end_ - at_ < 2 || readU16(at_) != tokString)
            return fail(end_ - at_ < 2 ? XReadStatus::Truncated : XReadStatus::Malformed, "a string was expected");
    }
    if (next() != Token::String)
        return false;
    value.assign(text_);
    return true;
}

// The caller has already taken the object's opening brace, so depth starts at 1. For the rest "a {
// } }" it goes 1, 2, 1, 0 and stops just behind the last brace. Braces inside strings do not
// count, as a string is one token.
bool TokenStream::skipBody()
{
    int depth = 1;
    for (;;) {
        switch (next()) {
        case Token::OpenBrace: ++depth; break;
        case Token::CloseBrace:
            if (--depth == 0)
                return true;
            break;
        case Token::End: return fail(XReadStatus::Truncated, "input ends inside an object");
        case Token::Error: return false;
        default: break;
        }
    }
}

}  // namespace formats::xfile
