/*
 * Reads a module's resources folder: a required strings.json that maps numeric ids to text, and an
 * optional descriptions folder holding one JSON file per parameter description. Parsing throws
 * json::Fault carrying a place within the JSON, and file reading throws Unreadable. The public
 * entry points catch both and turn them into an error string naming the place or the file, so one
 * broken file refuses the whole resource set. Each parameter must have a known type, may have
 * bounds only if it is real or long, and must have a default of its type that lies within those
 * bounds.
 */
#include "module/resources.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>
#include <set>

#include "core/files.h"
#include "core/json_reader.h"

namespace fs = std::filesystem;

// Null when the id has no string; otherwise a pointer into the map, valid while the table is
// unchanged.
const std::string* HResource::FindString(int32_t id) const {
    auto it = strings.find(id);
    return it == strings.end() ? nullptr : &it->second;
}

std::shared_ptr<const rh::module::Description> HResource::FindDescription(const std::string& name) const {
    auto it = descriptions.find(name);
    return it == descriptions.end() ? nullptr : it->second;
}

namespace rh::module {

namespace {

using json::At;
using json::Fail;
using json::Json;

struct TypeName {
    const char* name;
    int32_t dtype;
};

// The accepted type names; DtypeOf compares them exactly, so case matters.
constexpr TypeName kTypes[] = {
    {"real", kDtypeReal},     {"bool", kDtypeBool},     {"long", kDtypeLong},         {"time", kDtypeTime},
    {"vector", kDtypeVector}, {"string", kDtypeString}, {"filename", kDtypeFilename},
};

int32_t DtypeOf(const Json& j, const std::string& place) {
    const std::string name = json::Text(j, place);
    for (const auto& t : kTypes)
        if (name == t.name) return t.dtype;
    Fail(place, "must be one of real, bool, long, time, vector, string, filename");
}

int32_t Id32(const Json& j, const std::string& place) {
    return json::Integer(j, place, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}

// The default of a parameter of `dtype`.
Value DefaultOf(const Json& j, int32_t dtype, const std::string& place) {
    switch (dtype) {
        case kDtypeReal: return json::Number(j, place);
        // A bool default is stored as an int32_t of 0 or 1.
        case kDtypeBool: return int32_t(json::Boolean(j, place) ? 1 : 0);
        case kDtypeLong: return Id32(j, place);
        case kDtypeTime: {
            json::Expect(j, Json::value_t::object, R"({"num": n, "den": d})", place);
            json::CheckKeys(j, place, {"num", "den"});
            const double num = json::Number(json::Require(j, place, "num"), At(place, "num"));
            const double den = json::Number(json::Require(j, place, "den"), At(place, "den"));
            // A time default is the fraction num/den, for example num 1 and den 25; den 0 is
            // refused.
            if (den == 0.0) Fail(At(place, "den"), "must not be 0");
            return Time{num, den};
        }
        case kDtypeVector: return json::Vector3(j, place);
        case kDtypeString: return json::Text(j, place);
        case kDtypeFilename: return FilePath{json::Text(j, place)};
    }
    Fail(place, "unknown type");
}

Parameter ParseParameter(const Json& j, const std::string& place) {
    json::Expect(j, Json::value_t::object, "an object", place);
    json::CheckKeys(j, place, {"id", "symbol", "name", "type", "default", "min", "max"});
    Parameter p;
    p.id = Id32(json::Require(j, place, "id"), At(place, "id"));
    p.symbol = json::Text(json::Require(j, place, "symbol"), At(place, "symbol"));
    if (p.symbol.empty()) Fail(At(place, "symbol"), "must not be empty");
    // The name is optional and falls back to the symbol.
    p.name = j.contains("name") ? json::Text(j["name"], At(place, "name")) : p.symbol;
    p.dtype = DtypeOf(json::Require(j, place, "type"), At(place, "type"));
    // Both bounds are read as numbers for either type; the second letter tells the keys apart, i
    // for min and a for max.
    for (const char* bound : {"min", "max"}) {
        if (!j.contains(bound)) continue;
        if (p.dtype != kDtypeReal && p.dtype != kDtypeLong)
            Fail(At(place, bound), "only real and long parameters have bounds");
        (bound[1] == 'i' ? p.min : p.max) = json::Number(j[bound], At(place, bound));
    }
    // Checked only when both bounds are given; min 2 with max 1 fails at min.
    if (p.min && p.max && *p.min > *p.max) Fail(At(place, "min"), "is above max");
    if (j.contains("default")) {
        const std::string here = At(place, "default");
        p.default_value = DefaultOf(j["default"], p.dtype, here);
        // Only real and long defaults are measured against the bounds, since no other type can
        // have bounds; a long default of 11 with max 10 fails.
        double v = p.dtype == kDtypeReal   ? std::get<double>(*p.default_value)
                   : p.dtype == kDtypeLong ? double(std::get<int32_t>(*p.default_value))
                                           : 0.0;
        if ((p.min && v < *p.min) || (p.max && v > *p.max)) Fail(here, "lies outside min..max");
    }
    return p;
}

Description ParseDescriptionJson(const Json& root) {
    json::Expect(root, Json::value_t::object, "a JSON object", "");
    json::CheckKeys(root, "", {"name", "parameters"});
    Description d;
    d.name = json::Text(json::Require(root, "", "name"), "/name");
    if (d.name.empty()) Fail("/name", "must not be empty");
    const Json& params = json::Require(root, "", "parameters");
    json::Expect(params, Json::value_t::array, "an array", "/parameters");
    for (size_t i = 0; i < params.size(); ++i) {
        const std::string place = At("/parameters", i);
        Parameter p = ParseParameter(params[i], place);
        // Ids and symbols must each be unique within one description, and the first repeat ends
        // the parse.
        if (d.FindById(p.id)) Fail(At(place, "id"), std::to_string(p.id) + " appears twice");
        if (d.FindBySymbol(p.symbol)) Fail(At(place, "symbol"), p.symbol + " appears twice");
        d.params.push_back(std::move(p));
    }
    return d;
}

std::map<int32_t, std::string> ParseStringTableJson(const Json& root) {
    json::Expect(root, Json::value_t::object, R"(a JSON object such as {"10001": "text"})", "");
    std::map<int32_t, std::string> strings;
    for (const auto& [key, value] : root.items()) {
        const std::string place = At("", key);
        int32_t id = 0;
        bool numeric = false;
        try {
            size_t used = 0;
            // A key must be a whole base-10 integer within int32 range. "10001" passes; "5x" fails
            // because stoll does not use every character; "3000000000" fails the range; " 5" fails
            // the space check even though stoll would skip the space. A non-numeric key makes
            // stoll throw, which leaves numeric false.
            long long v = std::stoll(key, &used, 10);
            numeric = used == key.size() && v >= std::numeric_limits<int32_t>::min() &&
                      v <= std::numeric_limits<int32_t>::max() && !std::isspace(static_cast<unsigned char>(key[0]));
            id = int32_t(v);
        } catch (const std::exception&) {
        }
        if (!numeric) Fail(place, "not a 32-bit string id");
        strings[id] = json::Text(value, place);
    }
    return strings;
}

// Resource files are a few kilobytes; this bounds what a broken one can take.
constexpr uint64_t kMaxResourceFileBytes = 16u << 20;

struct Unreadable {
    std::string why;
};

// The text of a file; throws Unreadable when it cannot be read (a folder, a named pipe or a
// device in its place is refused, not waited on).
std::string ReadFile(const fs::path& path) {
    std::string text, why;
    if (!core::ReadRegularFile(path.string(), kMaxResourceFileBytes, text, why)) throw Unreadable{why};
    return text;
}

}  // namespace

std::optional<Description> ParseDescription(const std::string& text, std::string& error) {
    try {
        return ParseDescriptionJson(json::Parse(text));
    } catch (const json::Fault& fault) {
        // An empty place means the document root, which is shown as /.
        error = (fault.place.empty() ? "/" : fault.place) + ": " + fault.what;
        return std::nullopt;
    }
}

std::optional<std::map<int32_t, std::string>> ParseStringTable(const std::string& text, std::string& error) {
    try {
        return ParseStringTableJson(json::Parse(text));
    } catch (const json::Fault& fault) {
        error = (fault.place.empty() ? "/" : fault.place) + ": " + fault.what;
        return std::nullopt;
    }
}

std::unique_ptr<HResource> LoadResources(HandleRegistry& handles, const std::string& dir, std::string& error) {
    if (dir.empty()) {
        error = "no directory given";
        return nullptr;
    }
    // Messages name files with forward slashes on every system, as scene files write them.
    const fs::path root = fs::path(dir) / "resources";
    std::error_code ec;
    // The resources subfolder of dir must exist; because ec is passed, a missing or unreadable
    // folder becomes a plain refusal rather than an exception.
    if (!fs::is_directory(root, ec)) {
        error = root.generic_string() + ": no such folder";
        return nullptr;
    }
    auto res = std::make_unique<HResource>(handles);
    res->dir = dir;

    // file always names the file being read, so the catch blocks below report the right one.
    fs::path file = root / "strings.json";
    try {
        // strings.json is required: if it is absent, ReadFile throws Unreadable and no resources
        // are returned.
        res->strings = ParseStringTableJson(json::Parse(ReadFile(file)));
        const fs::path desc_dir = root / "descriptions";
        // Without a descriptions folder, the strings alone are returned.
        if (!fs::is_directory(desc_dir, ec)) return res;
        std::vector<fs::path> files;
        // Only .json files directly inside the folder are read, and an iteration error fails the
        // whole load.
        for (fs::directory_iterator it(desc_dir, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".json") files.push_back(it->path());
        if (ec) {
            error = desc_dir.generic_string() + ": " + ec.message();
            return nullptr;
        }
        // Sorted so descriptions are parsed, and their faults reported, in the same order on every
        // system.
        std::sort(files.begin(), files.end());
        for (const fs::path& f : files) {
            file = f;
            Description d = ParseDescriptionJson(json::Parse(ReadFile(file)));
            // The name inside must match the file name, so descriptions/glow.json must declare the
            // name glow; this keeps the map key equal to the file's stem.
            if (d.name != file.stem().string())
                Fail("/name", "\"" + d.name + "\" is not the file's name \"" + file.stem().string() + "\"");
            std::string name = d.name;
            res->descriptions[name] = std::make_shared<const Description>(std::move(d));
        }
    } catch (const json::Fault& fault) {
        // The fault is reported together with the path of the file that caused it.
        error = json::Describe(file.generic_string(), fault);
        return nullptr;
    } catch (const Unreadable& unreadable) {
        error = file.generic_string() + ": " + unreadable.why;
        return nullptr;
    }
    return res;
}

}  // namespace rh::module
