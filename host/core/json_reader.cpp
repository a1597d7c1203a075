#include "core/json_reader.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rh::json {

void Fail(const std::string& place, const std::string& what) { throw Fault{place, what}; }

std::string Describe(const std::string& file, const Fault& fault) {
    return (file.empty() ? std::string("<file>") : file) + ": " + (fault.place.empty() ? "/" : fault.place) + ": " +
           fault.what;
}

namespace {

std::string LineColumn(const std::string& text, size_t byte) {
    size_t end = std::min<size_t>(byte, text.size());
    size_t line = 1, column = 1;
    for (size_t i = 0; i + 1 < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// nlohmann's messages begin "[json.exception...] parse error at line L, column C: "; the
// rest says what went wrong.
std::string ParseWhat(const std::string& what) {
    size_t at = what.find("column ");
    size_t colon = at == std::string::npos ? std::string::npos : what.find(": ", at);
    return colon == std::string::npos ? what : what.substr(colon + 2);
}

}  // namespace

Json Parse(const std::string& text) {
    try {
        return Json::parse(text);
    } catch (const Json::parse_error& e) {
        Fail(LineColumn(text, e.byte), "malformed JSON: " + ParseWhat(e.what()));
    } catch (const Json::out_of_range& e) {
        // Numbers beyond a double's range are refused without a place: find the literal.
        std::string what = e.what();
        size_t open = what.find('\'');
        size_t close = open == std::string::npos ? open : what.find('\'', open + 1);
        if (close == std::string::npos) Fail("", "a number is out of range");
        std::string literal = what.substr(open + 1, close - open - 1);
        size_t found = text.find(literal);
        Fail(found == std::string::npos ? std::string() : LineColumn(text, found + 1),
             "not a finite number: " + literal);
    } catch (const Json::exception& e) {
        Fail("", std::string("malformed JSON: ") + e.what());
    }
}

std::string At(const std::string& place, const std::string& key) {
    std::string escaped;
    for (char c : key) {
        if (c == '~')
            escaped += "~0";
        else if (c == '/')
            escaped += "~1";
        else
            escaped += c;
    }
    return place + "/" + escaped;
}

std::string At(const std::string& place, size_t index) { return place + "/" + std::to_string(index); }

std::string Found(const Json& j) { return std::string(", found ") + j.type_name(); }

const Json& Expect(const Json& j, Json::value_t type, const char* what, const std::string& place) {
    if (j.type() != type) Fail(place, std::string("expected ") + what + Found(j));
    return j;
}

void CheckKeys(const Json& object, const std::string& place, std::initializer_list<const char*> allowed) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool known = std::any_of(allowed.begin(), allowed.end(), [&](const char* k) { return it.key() == k; });
        if (!known) Fail(At(place, it.key()), "unknown key");
    }
}

const Json& Require(const Json& object, const std::string& place, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) Fail(place, std::string("missing key \"") + key + "\"");
    return *it;
}

double Number(const Json& j, const std::string& place, Sign sign) {
    if (!j.is_number()) Fail(place, "expected a number" + Found(j));
    double v = j.get<double>();
    if (!std::isfinite(v)) Fail(place, "not a finite number");
    if (sign == Sign::Positive && !(v > 0)) Fail(place, "must be greater than 0");
    if (sign == Sign::NonNegative && v < 0) Fail(place, "must not be negative");
    return v;
}

int32_t Integer(const Json& j, const std::string& place, int64_t lo, int64_t hi) {
    if (!j.is_number_integer()) Fail(place, "expected an integer" + Found(j));
    bool in_range = j.is_number_unsigned() ? (j.get<uint64_t>() <= uint64_t(hi) && int64_t(j.get<uint64_t>()) >= lo)
                                           : (j.get<int64_t>() >= lo && j.get<int64_t>() <= hi);
    if (!in_range) Fail(place, "must be from " + std::to_string(lo) + " to " + std::to_string(hi));
    return int32_t(j.get<int64_t>());
}

bool Boolean(const Json& j, const std::string& place) {
    return Expect(j, Json::value_t::boolean, "true or false", place).get<bool>();
}

std::string Text(const Json& j, const std::string& place) {
    return Expect(j, Json::value_t::string, "a string", place).get<std::string>();
}

HVector Vector3(const Json& j, const std::string& place, Sign sign) {
    if (!j.is_array() || j.size() != 3) Fail(place, "expected an array of 3 numbers" + (j.is_array() ? "" : Found(j)));
    return {Number(j[0], At(place, 0), sign), Number(j[1], At(place, 1), sign), Number(j[2], At(place, 2), sign)};
}

}  // namespace rh::json
