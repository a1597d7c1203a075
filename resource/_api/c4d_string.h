// String and Filename: host values held by handle, with the host's value semantics.
#ifndef C4D_STRING_H__
#define C4D_STRING_H__

#include "c4d_general.h"

// Owns one host string handle for its lifetime: every constructor allocates a new one and the
// destructor frees it, so copies never share a handle.
class String {
public:
    String() : h_(C4DOS()->string->alloc()) {}
    String(const CHAR* text) : h_(C4DOS()->string->alloc()) { SetCString(text); }
    String(const String& other) : h_(C4DOS()->string->alloc()) { C4DOS()->string->copy(h_, other.h_); }
    ~String() { C4DOS()->string->free(h_); }
    // Copies content into the handle it already owns rather than allocating, so the handle stays
    // valid for earlier ToHost callers.
    String& operator=(const String& other) {
        C4DOS()->string->copy(h_, other.h_);
        return *this;
    }

    void SetCString(const CHAR* text);
    // The UTF-8 text, valid until the string changes.
    const CHAR* GetCString() const { return C4DOS()->string->get_utf8(h_, nullptr); }
    Bool Content() const;
    Bool operator==(const String& other) const { return C4DOS()->string->equal(h_, other.h_) != 0; }

    // Lends the raw handle to host slots that read or write it; the String keeps ownership.
    HString* ToHost() { return h_; }
    const HString* ToHost() const { return h_; }

private:
    HString* h_;
};

// Holds a host filename handle under the same rules as String: one handle per object, and copies
// copy content.
class Filename {
public:
    Filename() : h_(C4DOS()->filename->alloc()) {}
    Filename(const String& path) : h_(C4DOS()->filename->alloc()) { SetString(path); }
    Filename(const Filename& other) : h_(C4DOS()->filename->alloc()) { C4DOS()->filename->copy(h_, other.h_); }
    ~Filename() { C4DOS()->filename->free(h_); }
    Filename& operator=(const Filename& other) {
        C4DOS()->filename->copy(h_, other.h_);
        return *this;
    }

    void SetString(const String& path) { C4DOS()->filename->set_string(h_, path.ToHost()); }
    void CopyFrom(const HFilename* path) { C4DOS()->filename->copy(h_, path); }
    String GetString() const;
    // The directory part of the path.
    Filename GetDirectory() const;
    // The host answers nonzero for an empty path, so Content is true only for a non-empty one.
    Bool Content() const { return C4DOS()->filename->is_empty(h_) == 0; }

    HFilename* ToHost() { return h_; }
    const HFilename* ToHost() const { return h_; }

private:
    HFilename* h_;
};

// One line on the host console.
inline void GePrint(const String& line) { C4DOS()->console->print(line.ToHost()); }

#endif
