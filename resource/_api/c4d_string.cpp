/*
 * Out-of-line members of String and Filename; each forwards to one host service slot, passing its
 * own handle.
 */
#include "c4d_string.h"

void String::SetCString(const CHAR* text) {
    // Counts bytes up to the terminator, so null text stores an empty string of length 0.
    LONG len = 0;
    while (text && text[len]) ++len;
    C4DOS()->string->set_utf8(h_, text ? text : "", len);
}

Bool String::Content() const {
    LONG len = 0;
    C4DOS()->string->get_utf8(h_, &len);
    return len > 0;
}

String Filename::GetString() const {
    String s;
    C4DOS()->filename->get_string(h_, s.ToHost());
    return s;
}

Filename Filename::GetDirectory() const {
    Filename dir;
    C4DOS()->filename->get_directory(dir.ToHost(), h_);
    return dir;
}
