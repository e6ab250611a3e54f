// The token layer of the .x reader: one stream over a text or binary body
// that gives structure (names, braces, references) and values (counts,
// floats, strings) the same way for both encodings, and the inflation of the
// compressed variants. Only x_file*.cpp include this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/x_file.h"

namespace formats::xfile {

enum class Encoding { Text, Binary };

// The 16-byte header: "xof ", version, format, float size.
struct Header {
    Encoding encoding = Encoding::Text;
    bool compressed = false;
    bool doubles = false;  // binary float lists hold 8-byte values
};

// The header's meaning, or false when the bytes are not a file of ours.
bool readHeader(std::span<const uint8_t> bytes, Header& header);

// Inflates the blocks after a compressed file's header into body. Each block
// is raw deflate data primed with the output before it as its dictionary and
// must give exactly its declared size. False with a message otherwise.
bool inflateBody(std::span<const uint8_t> blocks, std::vector<uint8_t>& body, std::string& message);

enum class Token {
    End,
    Name,        // an identifier; text() holds it
    String,      // a quoted string; text() holds its bytes
    Guid,
    OpenBrace,
    CloseBrace,
    Template,    // the keyword that starts a template declaration
    Value,       // a number or list of numbers (skipped by structural reads)
    Other,       // punctuation and type words inside template declarations
    Error,
};

class TokenStream {
public:
    TokenStream(std::span<const uint8_t> body, Encoding encoding, bool doubles);

    // The next structural token. Separators and any values the caller did not
    // read are passed over.
    Token next();
    std::string_view text() const { return text_; }

    // Values, whatever separators stand between them. False (and fail()
    // set) when something else comes first or the input ends.
    bool readUint(uint32_t& value);
    bool readFloat(float& value);
    bool readFloats(float* values, size_t count);
    bool readString(std::string& value);

    // Skips to the brace that closes an object whose opening brace has been read.
    bool skipBody();

    // Bytes not read yet: an upper bound on how many values can still come.
    size_t remaining() const { return size_t(end_ - at_); }
    size_t offset() const { return size_t(at_ - begin_); }

    // The first fault met; later ones do not replace it.
    bool failed() const { return status_ != XReadStatus::Ok; }
    XReadStatus status() const { return status_; }
    const std::string& message() const { return message_; }
    size_t faultOffset() const { return faultOffset_; }
    bool fail(XReadStatus status, std::string message);

private:
    Token nextText();
    Token nextBinary();
    bool valueText(double& value, bool& integral);
    bool valueBinary(double& value, bool wantInteger);
    void skipTextSpace();

    const uint8_t* begin_;
    const uint8_t* at_;
    const uint8_t* end_;
    Encoding encoding_;
    bool doubles_;
    std::string_view text_;
    // A binary list being read value by value.
    enum class ListKind { None, Integers, Floats } pendingKind_ = ListKind::None;
    size_t pendingCount_ = 0;
    XReadStatus status_ = XReadStatus::Ok;
    std::string message_;
    size_t faultOffset_ = 0;
};

}  // namespace formats::xfile
