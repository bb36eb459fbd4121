/*
 * A single-pass recursive-descent JSON reader that builds ordered_json straight from a byte range.
 * value() dispatches on the first byte to object, array, text, a literal or number. Each container
 * raises the depth, and enter() refuses any depth past maxDepth before reading further, so
 * recursion is bounded. Objects are gathered through ObjectBuilder, so a repeated key keeps its
 * first place and its last value. Every other error throws a format exception naming the byte
 * offset from the start of the text. isUtf8Text is a separate check, because the reader copies
 * bytes of 0x80 and up through without looking at them.
 */
#include "core/brain_codec/brain_json_text.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

#include "core/brain_codec/brain_document_error.h"

namespace lv {

using namespace brainjson;

namespace {

class JsonTextReader {
public:
    JsonTextReader(std::string_view text, int maxDepth)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), maxDepth_(maxDepth) {}

    Json read() {
        // The three bytes EF BB BF are the UTF-8 byte order mark; it is skipped, and error offsets
        // still count it.
        if (end_ - p_ >= 3 && static_cast<unsigned char>(p_[0]) == 0xEF && static_cast<unsigned char>(p_[1]) == 0xBB &&
            static_cast<unsigned char>(p_[2]) == 0xBF)
            p_ += 3;
        skipSpace();
        Json root = value(0);
        skipSpace();
        // Anything after the root other than whitespace is refused; for example, "{} x" fails at
        // byte 3.
        if (p_ != end_) fail("unexpected text after the document");
        return root;
    }

private:
    [[noreturn]] void fail(const char* what) const {
        throw BrainDocumentException::format(std::string("Brain file is not valid JSON: ") + what + " at byte " +
                                             std::to_string(p_ - begin_));
    }

    // Only the four JSON whitespace bytes are skipped; a form feed falls through to the next check
    // and is refused there.
    void skipSpace() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    void expect(char ch, const char* what) {
        if (p_ >= end_ || *p_ != ch) fail(what);
        ++p_;
    }

    // depth is the nesting of the enclosing container: the root value has 0 and its container gets
    // 1. With maxDepth 2, "[[1]]" passes and "[[[1]]]" is refused at depth 3.
    Json value(int depth) {
        if (p_ >= end_) fail("unexpected end of text");
        switch (*p_) {
        case '{':
            return object(depth + 1);
        case '[':
            return array(depth + 1);
        case '"':
            return text();
        case 't':
            literal("true");
            return true;
        case 'f':
            literal("false");
            return false;
        case 'n':
            literal("null");
            return nullptr;
        default:
            if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return number();
            // fail is [[noreturn]], so this branch needs no return.
            fail("unexpected character");
        }
    }

    void literal(std::string_view word) {
        // The whole word must be present; "tru" at the end of the text is refused here. Trailing
        // letters, as in "trueX", are caught by the caller's next expectation.
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
            fail("unknown literal");
        p_ += word.size();
    }

    // This throws before the bracket is consumed, and its message carries no byte offset.
    void enter(int depth) {
        if (depth > maxDepth_) throw BrainDocumentException::format("Brain file is nested too deeply");
    }

    Json array(int depth) {
        enter(depth);
        // This steps past the '['; the caller saw it when dispatching.
        ++p_;
        Json out = Json::array();
        auto& elements = out.get_ref<Json::array_t&>();
        skipSpace();
        // Only an immediate ']' makes an empty array. "[1,]" is refused, because value() then
        // meets the ']'.
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return out;
        }
        while (true) {
            skipSpace();
            elements.push_back(value(depth));
            skipSpace();
            if (p_ < end_ && *p_ == ',') {
                ++p_;
                continue;
            }
            expect(']', "expected ',' or ']'");
            return out;
        }
    }

    Json object(int depth) {
        enter(depth);
        ++p_;
        ObjectBuilder out;
        skipSpace();
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            // Returning here skips the builder for "{}".
            return Json::object();
        }
        while (true) {
            skipSpace();
            // JSON keys must be strings, so anything other than '"' here is refused.
            if (p_ >= end_ || *p_ != '"') fail("expected a key");
            std::string key = text();
            skipSpace();
            expect(':', "expected ':'");
            skipSpace();
            // A repeated key replaces the earlier value in its first slot inside the builder.
            out.set(std::move(key), value(depth));

            skipSpace();
            if (p_ < end_ && *p_ == ',') {
                ++p_;
                continue;
            }
            expect('}', "expected ',' or '}'");
            return std::move(out).take();
        }
    }

    // Reads exactly four hex digits in either case and moves past them; for example, "00e9" gives
    // 0xE9.
    unsigned hexDigits() {
        // Checking the length first keeps the loop from reading past end_.
        if (end_ - p_ < 4) fail("short \\u escape");
        unsigned code = 0;
        for (int k = 0; k < 4; ++k, ++p_) {
            const char ch = *p_;
            code <<= 4;
            if (ch >= '0' && ch <= '9') code |= static_cast<unsigned>(ch - '0');
            else if (ch >= 'a' && ch <= 'f') code |= static_cast<unsigned>(ch - 'a' + 10);
            else if (ch >= 'A' && ch <= 'F') code |= static_cast<unsigned>(ch - 'A' + 10);
            else fail("bad \\u escape");
        }
        return code;
    }

    // Encodes one code point in 1 to 4 bytes; for example, 0xE9 gives C3 A9. Lone surrogates are
    // refused before this call, so the output stays valid UTF-8.
    static void appendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // A key can be megabytes long, so it is read as text and moved, never copied.
    std::string text() {
        // Steps past the opening quote.
        ++p_;
        std::string out;
        while (true) {
            // Plain bytes are appended in runs; bytes of 0x80 and up pass through unchanged, which
            // is why the text must already be valid UTF-8.
            const char* run = p_;
            while (p_ < end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20) ++p_;
            out.append(run, static_cast<std::size_t>(p_ - run));
            if (p_ >= end_) fail("unterminated text");
            if (*p_ == '"') {
                ++p_;
                return out;
            }
            // A byte below 0x20 is the only other thing that stops a run, and raw control
            // characters are not allowed in JSON text.
            if (*p_ != '\\') fail("control character in text");
            ++p_;
            if (p_ >= end_) fail("unterminated text");
            const char escape = *p_++;
            switch (escape) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned code = hexDigits();
                if (code >= 0xD800 && code <= 0xDBFF) {
                    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') fail("lone surrogate");
                    p_ += 2;
                    const unsigned low = hexDigits();
                    if (low < 0xDC00 || low > 0xDFFF) fail("lone surrogate");
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xDC00 && code <= 0xDFFF) {
                    fail("lone surrogate");
                }
                appendUtf8(out, code);
                break;
            }
            default:
                fail("bad escape");
            }
        }
    }

    // The grammar is: an optional '-', then either a lone '0' or a run of digits, then an optional
    // fraction, then an optional exponent. "01" ends after the 0, so the caller refuses the '1'.
    // '+' never reaches this method.
    Json number() {
        const char* start = p_;
        if (*p_ == '-') ++p_;
        if (p_ >= end_ || *p_ < '0' || *p_ > '9') fail("bad number");
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        // Any fraction or exponent makes the token a real, so "1.0" and "1e2" are not integers.
        bool integer = true;
        if (p_ < end_ && *p_ == '.') {
            integer = false;
            ++p_;
            if (p_ >= end_ || *p_ < '0' || *p_ > '9') fail("bad number");
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            integer = false;
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ >= end_ || *p_ < '0' || *p_ > '9') fail("bad number");
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        if (integer) {
            std::int64_t value = 0;
            const auto [end, error] = std::from_chars(start, p_, value);
            // An integer that overflows int64, such as 9223372036854775808, fails here and is read
            // again below as a real.
            if (error == std::errc() && end == p_) return value;
        }
        double value = 0.0;
        const auto [end, error] = std::from_chars(start, p_, value);
        // Overflow such as 1e400 comes back as infinity and is refused below. Underflow such as
        // 1e-400 becomes a tiny value or zero.
        if (error == std::errc::result_out_of_range) value = outOfRange(start);
        else if (error != std::errc() || end != p_) fail("bad number");
        // The grammar admits no NaN or infinity words, so only an overflow can arrive here as
        // non-finite.
        if (!std::isfinite(value)) fail("number too large");
        return value;
    }

    // from_chars reports both overflow and underflow as out of range; strtod
    // in the C locale tells them apart (infinity, or a tiny or zero value).
    double outOfRange(const char* start) const {
        // Created once per process; the C locale keeps '.' as the decimal point whatever locale
        // the program has set.
        static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
        // strtod_l needs a NUL-terminated string, and the view has no terminator at p_.
        const std::string text(start, p_);
        return strtod_l(text.c_str(), nullptr, cLocale);
    }

    // begin_ is used only to work out the byte offsets in error messages.
    const char* begin_;
    // p_ is the read cursor, and every method advances it past what it consumed.
    const char* p_;
    const char* end_;
    const int maxDepth_;
};

}  // namespace

// Validates by lead byte. Leads 80 to C1 (continuations and overlong two-byte forms) and F5 to FF
// are refused outright.
bool isUtf8Text(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        int length = 0;
        // The second byte's range narrows for some leads. E0 needs A0 to BF, so E0 80 80 fails; ED
        // stops at 9F, which excludes D800 to DFFF; F0 starts at 90; F4 stops at 8F.
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;   // no overlong forms
            if (lead == 0xED) high = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused.
        if (end - p < length) return false;
        if (p[1] < low || p[1] > high) return false;
        // The bytes after the second must all be continuation bytes, 80 to BF.
        for (int k = 2; k < length; ++k)
            if (p[k] < 0x80 || p[k] > 0xBF) return false;
        p += length;
    }
    return true;
}

// A fresh reader is made for each call, so calls share nothing but the static locale.
Json parseOrderedJsonText(std::string_view text, int maxDepth) { return JsonTextReader(text, maxDepth).read(); }

}  // namespace lv
