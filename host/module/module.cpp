/*
 * Wraps a loaded plug-in library and its main entry, and every action goes through Call. Call
 * marks the module as the registry's caller for the call's duration and logs each action with its
 * answer. StartUp sends init, the resource message and start, in that order, and init passes the
 * function table and a handle to the module's path. FindModules turns a path into a sorted list of
 * absolute module files from a folder and its direct subfolders.
 */
#include "module/module.h"

#include <algorithm>
#include <filesystem>

#include "module/registry.h"

namespace fs = std::filesystem;

namespace rh::module {

Module::Module(ModuleRegistry& registry, std::string path, std::unique_ptr<SharedLibrary> library, ModuleMain main,
               uint64_t load_serial)
    : registry_(registry),
      path_(std::move(path)),
      library_(std::move(library)),
      main_(main),
      load_serial_(load_serial),
      path_handle_(registry.handles(), path_) {}

std::string Module::name() const { return fs::path(path_).stem().string(); }

std::string Module::directory() const { return fs::path(path_).parent_path().string(); }

int32_t Module::Call(int32_t action, void* p1, void* p2, void* p3) {
    // Registrations made during the call belong to this module.
    const Module* previous = registry_.SetCalling(this);
    int32_t answer = main_(action, p1, p2, p3);
    registry_.SetCalling(previous);
    steps_.push_back({action, answer});
    // Only an answer of 1 to init counts as initialised, and a later successful init clears ended_
    // again.
    if (action == kActionInitSys && answer == 1) {
        initialised_ = true;
        ended_ = false;
    }
    if (action == kActionEnd) ended_ = true;
    return answer;
}

int32_t Module::Init() {
    // c4d_main takes the table as a plain pointer; the module only reads it.
    return Call(kActionInitSys, const_cast<void*>(registry_.table()), nullptr, &path_handle_);
}

int32_t Module::SendMessage(int32_t id, void* data) {
    // The message id travels in the first pointer, converted through intptr_t so that a negative
    // id keeps its sign.
    return Call(kActionMessage, reinterpret_cast<void*>(static_cast<intptr_t>(id)), data, nullptr);
}

int32_t Module::Start() { return Call(kActionStart, nullptr, nullptr, nullptr); }

int32_t Module::End() { return Call(kActionEnd, nullptr, nullptr, nullptr); }

bool Module::StartUp() {
    // When init fails, neither the resource message nor start is sent, and the answers to those
    // two are not checked.
    if (Init() != 1) return false;
    SendMessage(kMessageInitResources);
    Start();
    return true;
}

const std::vector<std::string>& ModuleExtensions() {
#if defined(_WIN32) && defined(_WIN64)
    static const std::vector<std::string> extensions = {".cdl64"};
#elif defined(_WIN32)
    static const std::vector<std::string> extensions = {".cdl"};
#elif defined(__APPLE__)
    static const std::vector<std::string> extensions = {".dylib"};
#else
    static const std::vector<std::string> extensions = {".so"};
#endif
    return extensions;
}

namespace {

bool IsModuleFile(const fs::path& p) {
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return false;
    const auto& ext = ModuleExtensions();
    // The extension is compared exactly, case included, so a file ending in .CDL64 is not taken.
    return std::find(ext.begin(), ext.end(), p.extension().string()) != ext.end();
}

void CollectModules(const fs::path& dir, std::vector<std::string>& found) {
    std::error_code ec;
    // An error ends the listing quietly, and the modules found before it are kept.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (IsModuleFile(it->path())) found.push_back(fs::absolute(it->path()).lexically_normal().string());
}

}  // namespace

std::vector<std::string> FindModules(const std::string& path, std::string& error) {
    std::vector<std::string> found;
    std::error_code ec;
    fs::path root(path);
    // An empty path is refused outright rather than being taken as the current directory.
    if (path.empty() || !fs::exists(root, ec)) {
        error = "plug-in folder '" + path + "' does not exist";
        return found;
    }
    if (fs::is_regular_file(root, ec)) {
        if (IsModuleFile(root))
            found.push_back(fs::absolute(root).lexically_normal().string());
        else
            error = "'" + path + "' is not a plug-in module (expected " + ModuleExtensions().front() + ")";
        return found;
    }
    CollectModules(root, found);
    // The search goes only one level down, so modules in deeper folders are not found.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec)) CollectModules(it->path(), found);
    // Sorting by full path makes the order independent of the order the directories list their
    // entries in.
    std::sort(found.begin(), found.end());
    if (found.empty()) error = "no plug-in module (" + ModuleExtensions().front() + ") found in '" + path + "'";
    return found;
}

}  // namespace rh::module
