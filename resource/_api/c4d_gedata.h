// GeData, DescID and BaseContainer.
#ifndef C4D_GEDATA_H__
#define C4D_GEDATA_H__

#include "c4d_string.h"

// GeData owns a host value handle unless it was made by Borrow. Copy construction allocates a
// separate handle and copies the content into it, while assignment copies into the existing
// handle. DescID keeps its HDescID inline and hands the host a pointer to it. BaseContainer, like
// GeListNode, is only a reinterpreted host container handle.
class GeData {
public:
    GeData() : h_(C4DOS()->gedata->alloc()), owned_(true) {}
    // Each copy gets its own handle, so two GeData objects never share one.
    GeData(const GeData& other) : h_(C4DOS()->gedata->alloc()), owned_(true) { C4DOS()->gedata->copy(h_, other.h_); }
    // A view of a value the host lends for the length of a call; it frees nothing.
    static const GeData Borrow(const HGeData* value) { return GeData(const_cast<HGeData*>(value)); }
    // Only owned handles are freed; a borrowed view leaves the host's value alone.
    ~GeData() {
        if (owned_) C4DOS()->gedata->free(h_);
    }
    // owned_ is kept as it is; only the content moves into the existing handle.
    GeData& operator=(const GeData& other) {
        C4DOS()->gedata->copy(h_, other.h_);
        return *this;
    }

    LONG GetType() const { return C4DOS()->gedata->get_type(h_); }
    Real GetReal() const { return C4DOS()->gedata->get_real(h_); }
    LONG GetLong() const { return C4DOS()->gedata->get_long(h_); }
    // The value is read as a long, so a Real 0.5 truncates to 0 and reads false.
    Bool GetBool() const { return C4DOS()->gedata->get_long(h_) != 0; }
    BaseTime GetTime() const;
    void SetReal(Real v) { C4DOS()->gedata->set_real(h_, v); }
    void SetLong(LONG v) { C4DOS()->gedata->set_long(h_, v); }

    HGeData* ToHost() { return h_; }
    const HGeData* ToHost() const { return h_; }

private:
    // This is private, so only Borrow can make a view that frees nothing.
    explicit GeData(HGeData* borrowed) : h_(borrowed), owned_(false) {}

    HGeData* h_;
    Bool owned_;
};

struct DescLevel {
    LONG id, dtype, creator;
    DescLevel(LONG i, LONG t = 0, LONG c = 0) : id(i), dtype(t), creator(c) {}
};

class DescID {
public:
    DescID() : d_() {}
    // d_() zeroes everything first, so levels 1 and 2 stay zero and only depth and level 0 are
    // set.
    explicit DescID(const DescLevel& level) : d_() {
        d_.depth = 1;
        d_.level[0] = HDescLevel{level.id, level.dtype, level.creator};
    }
    explicit DescID(const HDescID& raw) : d_(raw) {}
    LONG GetDepth() const { return d_.depth; }
    // The first level; a DescID without levels reads as id 0.
    DescLevel operator[](LONG i) const {
        // Any index that is negative, at or past the depth, or beyond the three stored levels
        // yields id 0 with dtype and creator 0.
        if (i < 0 || i >= d_.depth || i >= 3) return DescLevel(0);
        return DescLevel(d_.level[i].id, d_.level[i].dtype, d_.level[i].creator);
    }
    const HDescID* ToHost() const { return &d_; }

private:
    HDescID d_;
};

// A container borrowed from the host (a node's parameters or render settings).
class BaseContainer {
public:
    // def comes back when id is absent or holds another type; a stored long is converted, so 3
    // reads as 3.0.
    Real GetReal(LONG id, Real def = 0.0) const { return C4DOS()->container->get_real(H(), id, def); }
    Bool GetBool(LONG id, Bool def = false) const { return C4DOS()->container->get_bool(H(), id, def) != 0; }
    LONG GetLong(LONG id, LONG def = 0) const { return C4DOS()->container->get_long(H(), id, def); }
    BaseTime GetTime(LONG id, const BaseTime& def = BaseTime()) const;
    Filename GetFilename(LONG id, const Filename& def = Filename()) const;
    void SetReal(LONG id, Real v) { C4DOS()->container->set_real(H(), id, v); }
    void SetBool(LONG id, Bool v) { C4DOS()->container->set_bool(H(), id, v); }
    void SetLong(LONG id, LONG v) { C4DOS()->container->set_long(H(), id, v); }
    void SetTime(LONG id, const BaseTime& v) { C4DOS()->container->set_time(H(), id, v.ToHost()); }
    void SetFilename(LONG id, const Filename& v) { C4DOS()->container->set_filename(H(), id, v.ToHost()); }

    HContainer* H() { return reinterpret_cast<HContainer*>(this); }
    const HContainer* H() const { return reinterpret_cast<const HContainer*>(this); }
    static BaseContainer* From(HContainer* h) { return reinterpret_cast<BaseContainer*>(h); }

private:
    BaseContainer() = delete;
};

#endif
