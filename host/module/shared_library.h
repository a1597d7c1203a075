// A loaded shared library: dlopen on POSIX, LoadLibrary on Windows.
#pragma once

#include <memory>
#include <string>

namespace rh::module {

class SharedLibrary {
public:
    // The library at `path`, loaded with every symbol resolved now and none made global;
    // null with `error` set when it cannot be loaded.
    static std::unique_ptr<SharedLibrary> Open(const std::string& path, std::string& error);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The exported symbol, or null.
    void* Symbol(const char* name) const;
    // Unloads now; the destructor then does nothing.
    void Close();
    // Forgets the library without unloading it: it stays mapped until the process ends.
    void KeepLoaded() { handle_ = nullptr; }

private:
    explicit SharedLibrary(void* handle) : handle_(handle) {}
    void* handle_;
};

}  // namespace rh::module
