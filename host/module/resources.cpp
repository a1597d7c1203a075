#include "module/resources.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using nlohmann::json;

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

// nlohmann's messages start with "[json.exception.parse_error.101] "; the rest is the useful part.
std::string JsonMessage(const std::exception& e) {
    std::string what = e.what();
    if (!what.empty() && what[0] == '[') {
        auto close = what.find("] ");
        if (close != std::string::npos) what = what.substr(close + 2);
    }
    return what;
}

std::optional<json> ParseJson(const std::string& text, std::string& error) {
    try {
        return json::parse(text);
    } catch (const json::exception& e) {
        error = JsonMessage(e);
        return std::nullopt;
    }
}

bool ToInt32(const json& j, int32_t& out) {
    if (!j.is_number_integer()) return false;
    if (j.is_number_unsigned()) {
        auto v = j.get<uint64_t>();
        if (v > uint64_t(std::numeric_limits<int32_t>::max())) return false;
        out = int32_t(v);
        return true;
    }
    auto v = j.get<int64_t>();
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
    out = int32_t(v);
    return true;
}

struct TypeName {
    const char* name;
    int32_t dtype;
};

constexpr TypeName kTypes[] = {
    {"real", DTYPE_REAL},   {"bool", DTYPE_BOOL},     {"long", DTYPE_LONG},         {"time", DTYPE_TIME},
    {"vector", DTYPE_VECTOR}, {"string", DTYPE_STRING}, {"filename", DTYPE_FILENAME},
};

std::optional<int32_t> DtypeOf(const std::string& name) {
    for (const auto& t : kTypes)
        if (name == t.name) return t.dtype;
    return std::nullopt;
}

// The default of a parameter of `dtype`, or an error text.
std::optional<Value> DefaultOf(const json& j, int32_t dtype, std::string& error) {
    switch (dtype) {
        case DTYPE_REAL:
            if (j.is_number()) return Value(j.get<double>());
            error = "a real default must be a number";
            return std::nullopt;
        case DTYPE_BOOL:
            if (j.is_boolean()) return Value(int32_t(j.get<bool>() ? 1 : 0));
            error = "a bool default must be true or false";
            return std::nullopt;
        case DTYPE_LONG: {
            int32_t v;
            if (ToInt32(j, v)) return Value(v);
            error = "a long default must be a 32-bit integer";
            return std::nullopt;
        }
        case DTYPE_TIME:
            if (j.is_object() && j.size() == 2 && j.contains("num") && j.contains("den") && j["num"].is_number() &&
                j["den"].is_number() && j["den"].get<double>() != 0.0)
                return Value(HTime{j["num"].get<double>(), j["den"].get<double>()});
            error = R"(a time default must be {"num": n, "den": d} with d not 0)";
            return std::nullopt;
        case DTYPE_VECTOR:
            if (j.is_array() && j.size() == 3 && j[0].is_number() && j[1].is_number() && j[2].is_number())
                return Value(HVector{j[0].get<double>(), j[1].get<double>(), j[2].get<double>()});
            error = "a vector default must be an array of three numbers";
            return std::nullopt;
        case DTYPE_STRING:
            if (j.is_string()) return Value(j.get<std::string>());
            error = "a string default must be a string";
            return std::nullopt;
        case DTYPE_FILENAME:
            if (j.is_string()) return Value(FilePath{j.get<std::string>()});
            error = "a filename default must be a string";
            return std::nullopt;
    }
    error = "unknown type";
    return std::nullopt;
}

std::optional<Parameter> ParseParameter(const json& j, std::string& error) {
    if (!j.is_object()) {
        error = "must be an object";
        return std::nullopt;
    }
    static const std::set<std::string> kKeys = {"id", "symbol", "name", "type", "default", "min", "max"};
    for (const auto& [key, value] : j.items()) {
        if (!kKeys.count(key)) {
            error = "unknown key '" + key + "'";
            return std::nullopt;
        }
    }
    Parameter p;
    if (!j.contains("id") || !ToInt32(j["id"], p.id)) {
        error = "'id' must be a 32-bit integer";
        return std::nullopt;
    }
    const std::string where = "id " + std::to_string(p.id) + ": ";
    if (!j.contains("symbol") || !j["symbol"].is_string() || j["symbol"].get<std::string>().empty()) {
        error = where + "'symbol' must be a non-empty string";
        return std::nullopt;
    }
    p.symbol = j["symbol"].get<std::string>();
    if (j.contains("name")) {
        if (!j["name"].is_string()) {
            error = where + "'name' must be a string";
            return std::nullopt;
        }
        p.name = j["name"].get<std::string>();
    } else {
        p.name = p.symbol;
    }
    std::optional<int32_t> dtype = j.contains("type") && j["type"].is_string() ? DtypeOf(j["type"].get<std::string>())
                                                                                 : std::nullopt;
    if (!dtype) {
        error = where + "'type' must be one of real, bool, long, time, vector, string, filename";
        return std::nullopt;
    }
    p.dtype = *dtype;
    for (const char* bound : {"min", "max"}) {
        if (!j.contains(bound)) continue;
        if (p.dtype != DTYPE_REAL && p.dtype != DTYPE_LONG) {
            error = where + "'" + bound + "' is only for real and long parameters";
            return std::nullopt;
        }
        if (!j[bound].is_number()) {
            error = where + "'" + bound + "' must be a number";
            return std::nullopt;
        }
        (bound[1] == 'i' ? p.min : p.max) = j[bound].get<double>();
    }
    if (p.min && p.max && *p.min > *p.max) {
        error = where + "'min' is above 'max'";
        return std::nullopt;
    }
    if (j.contains("default")) {
        std::string fault;
        p.default_value = DefaultOf(j["default"], p.dtype, fault);
        if (!p.default_value) {
            error = where + fault;
            return std::nullopt;
        }
        double v = p.dtype == DTYPE_REAL   ? std::get<double>(*p.default_value)
                   : p.dtype == DTYPE_LONG ? double(std::get<int32_t>(*p.default_value))
                                           : 0.0;
        if ((p.min && v < *p.min) || (p.max && v > *p.max)) {
            error = where + "'default' lies outside 'min'..'max'";
            return std::nullopt;
        }
    }
    return p;
}

std::optional<std::string> ReadFile(const fs::path& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot be read";
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        error = "cannot be read";
        return std::nullopt;
    }
    return text.str();
}

}  // namespace

std::optional<Description> ParseDescription(const std::string& text, std::string& error) {
    std::optional<json> j = ParseJson(text, error);
    if (!j) return std::nullopt;
    if (!j->is_object()) {
        error = "a description must be a JSON object";
        return std::nullopt;
    }
    for (const auto& [key, value] : j->items()) {
        if (key != "name" && key != "parameters") {
            error = "unknown key '" + key + "'";
            return std::nullopt;
        }
    }
    Description d;
    if (!j->contains("name") || !(*j)["name"].is_string() || (*j)["name"].get<std::string>().empty()) {
        error = "'name' must be a non-empty string";
        return std::nullopt;
    }
    d.name = (*j)["name"].get<std::string>();
    if (!j->contains("parameters") || !(*j)["parameters"].is_array()) {
        error = "'parameters' must be an array";
        return std::nullopt;
    }
    size_t index = 0;
    for (const json& pj : (*j)["parameters"]) {
        std::string fault;
        std::optional<Parameter> p = ParseParameter(pj, fault);
        if (!p) {
            error = "parameter " + std::to_string(index) + ": " + fault;
            return std::nullopt;
        }
        if (d.FindById(p->id)) {
            error = "parameter " + std::to_string(index) + ": id " + std::to_string(p->id) + " appears twice";
            return std::nullopt;
        }
        if (d.FindBySymbol(p->symbol)) {
            error = "parameter " + std::to_string(index) + ": symbol " + p->symbol + " appears twice";
            return std::nullopt;
        }
        d.params.push_back(std::move(*p));
        ++index;
    }
    return d;
}

std::optional<std::map<int32_t, std::string>> ParseStringTable(const std::string& text, std::string& error) {
    std::optional<json> j = ParseJson(text, error);
    if (!j) return std::nullopt;
    if (!j->is_object()) {
        error = R"(the string table must be a JSON object such as {"10001": "text"})";
        return std::nullopt;
    }
    std::map<int32_t, std::string> strings;
    for (const auto& [key, value] : j->items()) {
        int32_t id = 0;
        bool numeric = false;
        try {
            size_t used = 0;
            long long v = std::stoll(key, &used, 10);
            numeric = used == key.size() && v >= std::numeric_limits<int32_t>::min() &&
                      v <= std::numeric_limits<int32_t>::max() && !std::isspace(static_cast<unsigned char>(key[0]));
            id = int32_t(v);
        } catch (const std::exception&) {
        }
        if (!numeric) {
            error = "key '" + key + "' is not a 32-bit string id";
            return std::nullopt;
        }
        if (!value.is_string()) {
            error = "string " + key + " must be a string";
            return std::nullopt;
        }
        strings[id] = value.get<std::string>();
    }
    return strings;
}

std::unique_ptr<HResource> LoadResources(HandleRegistry& handles, const std::string& dir, std::string& error) {
    if (dir.empty()) {
        error = "no directory given";
        return nullptr;
    }
    // Messages name files with forward slashes on every system, as scene files write them.
    const fs::path root = fs::path(dir) / "resources";
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        error = root.generic_string() + ": no such folder";
        return nullptr;
    }
    auto res = std::make_unique<HResource>(handles);
    res->dir = dir;

    const fs::path strings_path = root / "strings.json";
    std::string fault;
    std::optional<std::string> text = ReadFile(strings_path, fault);
    std::optional<std::map<int32_t, std::string>> strings;
    if (text) strings = ParseStringTable(*text, fault);
    if (!strings) {
        error = strings_path.generic_string() + ": " + fault;
        return nullptr;
    }
    res->strings = std::move(*strings);

    const fs::path desc_dir = root / "descriptions";
    if (!fs::is_directory(desc_dir, ec)) return res;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(desc_dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".json") files.push_back(it->path());
    if (ec) {
        error = desc_dir.generic_string() + ": " + ec.message();
        return nullptr;
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        std::optional<std::string> body = ReadFile(file, fault);
        std::optional<Description> d;
        if (body) d = ParseDescription(*body, fault);
        if (d && d->name != file.stem().string()) {
            fault = "names description '" + d->name + "' but the file is named for '" + file.stem().string() + "'";
            d.reset();
        }
        if (!d) {
            error = file.generic_string() + ": " + fault;
            return nullptr;
        }
        std::string name = d->name;
        res->descriptions[name] = std::make_shared<const Description>(std::move(*d));
    }
    return res;
}

}  // namespace rh::module
