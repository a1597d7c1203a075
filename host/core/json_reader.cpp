/*
 * Parse drives nlohmann's SAX parser with a Builder that makes the same tree but refuses a key
 * repeated in one object. It turns nlohmann's exceptions into a Fault placed by line and column.
 * The checking helpers test one value each and fail with the JSON pointer the caller built with
 * At, so every fault goes through Fail as a thrown Fault that Describe formats.
 */
#include "core/json_reader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace rh::json {

void Fail(const std::string& place, const std::string& what) { throw Fault{place, what}; }

// Example: file "scene.json" with place "/objects/2" and what "unknown key" gives "scene.json:
// /objects/2: unknown key".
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
    // When either marker is missing, the whole message is kept.
    size_t at = what.find("column ");
    size_t colon = at == std::string::npos ? std::string::npos : what.find(": ", at);
    return colon == std::string::npos ? what : what.substr(colon + 2);
}

// Builds the document as nlohmann's own parser would, but refuses a key that its object
// already holds: left to nlohmann, the last of the two would silently win.
class Builder {
public:
    Json root;

    // These are the callbacks sax_parse invokes; returning true lets parsing go on.
    bool null() { return Put(nullptr); }
    bool boolean(bool v) { return Put(v); }
    bool number_integer(Json::number_integer_t v) { return Put(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return Put(v); }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return Put(v); }
    bool string(Json::string_t& v) { return Put(std::move(v)); }
    bool binary(Json::binary_t& v) { return Put(std::move(v)); }
    bool start_object(std::size_t) { return Open(Json::value_t::object); }
    bool start_array(std::size_t) { return Open(Json::value_t::array); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }

    // The null placeholder is filled by the value callback that follows, through member_.
    // Place(open_.size() - 1) is the object's own pointer, so for {"a":{"b":1,"b":2}} the fault is
    // at "/a/b".
    bool key(Json::string_t& k) {
        Level& level = open_.back();
        auto [member, fresh] = level.value->get_ref<Json::object_t&>().emplace(std::move(k), nullptr);
        if (!fresh) Fail(At(Place(open_.size() - 1), member->first), "duplicate key");
        // Points into the stored map key, which stays put while the object is filled.
        level.key = &member->first;
        member_ = &member->second;
        return true;
    }

    // Syntax errors and numbers out of range go on as nlohmann's own exceptions.
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& e) {
        // Rethrown so that Parse's catch clauses translate it.
        throw e;
    }

private:
    // An object or array being filled, and in an object the key of the member being filled.
    struct Level {
        Json* value;
        // Null in arrays and before an object's first key.
        const std::string* key;
    };

    // Where the next value goes: the root, the end of an array, or the member of the last key.
    Json* Slot(Json value) {
        // The pointer returned for an array element stays valid while that element is open, since
        // nothing is appended to the outer array until it closes.
        if (open_.empty()) {
            root = std::move(value);
            return &root;
        }
        Json& container = *open_.back().value;
        if (container.is_array()) {
            container.get_ref<Json::array_t&>().push_back(std::move(value));
            return &container.get_ref<Json::array_t&>().back();
        }
        *member_ = std::move(value);
        return member_;
    }
    template <class V>
    bool Put(V&& v) {
        Slot(Json(std::forward<V>(v)));
        return true;
    }
    bool Open(Json::value_t type) {
        open_.push_back({Slot(Json(type)), nullptr});
        return true;
    }
    bool Close() {
        open_.pop_back();
        return true;
    }

    // The JSON pointer of the value being filled in each of the first `depth` open levels.
    std::string Place(size_t depth) const {
        // Each open level holds the value being filled: an array's last element or an object's
        // last key.
        std::string place;
        for (size_t i = 0; i < depth; ++i)
            place = open_[i].value->is_array() ? At(place, open_[i].value->size() - 1) : At(place, *open_[i].key);
        return place;
    }

    // Open containers, outermost first.
    std::vector<Level> open_;
    Json* member_ = nullptr;
};

}  // namespace

Json Parse(const std::string& text) {
    try {
        Builder builder;
        Json::sax_parse(text, &builder);
        return std::move(builder.root);
    } catch (const Json::parse_error& e) {
        Fail(LineColumn(text, e.byte), "malformed JSON: " + ParseWhat(e.what()));
    } catch (const Json::out_of_range& e) {
        // Numbers beyond a double's range are refused without a place: find the literal.
        std::string what = e.what();
        size_t open = what.find('\'');
        size_t close = open == std::string::npos ? open : what.find('\'', open + 1);
        // Without a quoted literal in the message the fault has no place.
        if (close == std::string::npos) Fail("", "a number is out of range");
        std::string literal = what.substr(open + 1, close - open - 1);
        // The first occurrence of the literal in the text is used, and found + 1 turns its 0-based
        // index into the 1-based byte LineColumn expects.
        size_t found = text.find(literal);
        Fail(found == std::string::npos ? std::string() : LineColumn(text, found + 1),
             "not a finite number: " + literal);
    } catch (const Json::exception& e) {
        // Any other nlohmann exception is placed at the whole document.
        Fail("", std::string("malformed JSON: ") + e.what());
    }
}

// Escaped as a JSON pointer: At("/a", "x/y") is "/a/x~1y". An empty place gives "/key".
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

// Only the first unknown key, in the object's iteration order, is reported.
void CheckKeys(const Json& object, const std::string& place, std::initializer_list<const char*> allowed) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool known = std::any_of(allowed.begin(), allowed.end(), [&](const char* k) { return it.key() == k; });
        if (!known) Fail(At(place, it.key()), "unknown key");
    }
}

// The fault is placed at the object, since the key has no place of its own.
const Json& Require(const Json& object, const std::string& place, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) Fail(place, std::string("missing key \"") + key + "\"");
    return *it;
}

// Integers are read as doubles. !(v > 0) rejects 0 for Positive.
double Number(const Json& j, const std::string& place, Sign sign) {
    if (!j.is_number()) Fail(place, "expected a number" + Found(j));
    double v = j.get<double>();
    if (!std::isfinite(v)) Fail(place, "not a finite number");
    if (sign == Sign::Positive && !(v > 0)) Fail(place, "must be greater than 0");
    if (sign == Sign::NonNegative && v < 0) Fail(place, "must not be negative");
    return v;
}

// A float such as 2.0 fails the integer test. Unsigned values compare as uint64, so 3000000000
// against hi = INT32_MAX is out of range.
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

Vec3 Vector3(const Json& j, const std::string& place, Sign sign) {
    // A wrong-length array gets no ", found" suffix; elements are checked at /0, /1 and /2.
    if (!j.is_array() || j.size() != 3) Fail(place, "expected an array of 3 numbers" + (j.is_array() ? "" : Found(j)));
    return {Number(j[0], At(place, 0), sign), Number(j[1], At(place, 1), sign), Number(j[2], At(place, 2), sign)};
}

}  // namespace rh::json
