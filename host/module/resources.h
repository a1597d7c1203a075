// A module's resources: the string table and the parameter descriptions in the
// `resources/` folder beside the module file. The format is documented in docs/resources.md.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/handles.h"
#include "module/description.h"

struct HResource : rh::Tracked {
    explicit HResource(rh::HandleRegistry& handles) : rh::Tracked(handles, rh::Kind::Resource) {}

    std::string dir;  // the directory that was asked for
    std::map<int32_t, std::string> strings;
    // Shared so that a description bound to a plug-in outlives the release of the resource.
    std::map<std::string, std::shared_ptr<const rh::module::Description>> descriptions;

    const std::string* FindString(int32_t id) const;
    std::shared_ptr<const rh::module::Description> FindDescription(const std::string& name) const;
};

namespace rh::module {

// Reads `<dir>/resources/`: strings.json and, when present, descriptions/*.json. Null when
// the folder or strings.json is missing or any file is malformed; `error` then says which
// file and what is wrong.
std::unique_ptr<HResource> LoadResources(HandleRegistry& handles, const std::string& dir, std::string& error);

// Parses one description file's text. `error` names the fault (with its place) on failure.
std::optional<Description> ParseDescription(const std::string& text, std::string& error);

// Parses the text of a strings.json.
std::optional<std::map<int32_t, std::string>> ParseStringTable(const std::string& text, std::string& error);

}  // namespace rh::module
