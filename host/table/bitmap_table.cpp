// The Bitmaps family.
#include <new>

#include "render/bitmap.h"
#include "table/checks.h"
#include "table/current_host.h"
#include "table/families.h"
#include "table/host.h"

namespace rh::table {

namespace {

// Non-throwing new, so a failed allocation returns null to the module instead of throwing; each
// bitmap is constructed with the current host's handles.
HBitmap* Alloc() { return new (std::nothrow) HBitmap(CurrentHost().handles()); }

void Free(HBitmap* bmp) {
    // The bitmap is deleted only when the handle passes the check.
    if (HBitmap* b = Checked(bmp, Kind::Bitmap, "bitmap.free", true)) delete b;
}

int32_t Init(HBitmap* bmp, int32_t width, int32_t height, int32_t depth, int32_t flags) {
    HBitmap* b = Checked(bmp, Kind::Bitmap, "bitmap.init");
    // An unchecked handle reports the same result as a failed allocation.
    return b ? b->Init(width, height, depth, flags) : IMAGERESULT_OUTOFMEMORY;
}

int32_t GetWidth(const HBitmap* bmp) {
    const HBitmap* b = Checked(bmp, Kind::Bitmap, "bitmap.get_width");
    return b ? b->width() : 0;
}

int32_t GetHeight(const HBitmap* bmp) {
    const HBitmap* b = Checked(bmp, Kind::Bitmap, "bitmap.get_height");
    return b ? b->height() : 0;
}

// A module sees 8-bit sRGB-encoded values, the bytes the picture's PNG holds; the bitmap itself
// keeps linear floats.
void GetPixel(const HBitmap* bmp, int32_t x, int32_t y, int32_t* r, int32_t* g, int32_t* b) {
    const char* slot = "bitmap.get_pixel";
    int32_t cr = 0, cg = 0, cb = 0;
    // Coordinates outside the bitmap report a violation and leave black (0, 0, 0) as the result.
    if (const HBitmap* bm = Checked(bmp, Kind::Bitmap, slot)) {
        if (bm->Contains(x, y))
            bm->GetPixel(x, y, cr, cg, cb);
        else
            ReportViolation(slot, "pixel " + std::to_string(x) + "," + std::to_string(y) + " outside the bitmap");
    }
    // Results are written only when all three pointers are non-null, after the lookup, so a bad
    // handle still yields zeros rather than stale values.
    if (!r || !g || !b) {
        ReportViolation(slot, "null result");
        return;
    }
    *r = cr, *g = cg, *b = cb;
}

const HBitmapTable kTable = {
    .size = sizeof(HBitmapTable),
    .alloc = Alloc,
    .free = Free,
    .init = Init,
    .get_width = GetWidth,
    .get_height = GetHeight,
    .get_pixel = GetPixel,
};

}  // namespace

// The table is static, so the returned pointer stays valid for the program's whole run.
const HBitmapTable* BitmapTable() { return &kTable; }

}  // namespace rh::table
