// The Bitmaps family.
#include <new>

#include "render/bitmap.h"
#include "render/stats.h"
#include "table/checks.h"
#include "table/families.h"

namespace rh::table {

namespace {

HBitmap* Alloc() {
    auto& hooks = render::TestHooks();
    if (hooks.fail_bitmap_alloc.load()) return nullptr;
    HBitmap* bmp = new (std::nothrow) HBitmap;
    if (bmp) hooks.bitmaps_made.fetch_add(1);
    return bmp;
}

void Free(HBitmap* bmp) {
    render::TestHooks().bitmap_free_calls.fetch_add(1);
    if (!bmp) return;
    if (HBitmap* b = Checked(bmp, Kind::Bitmap, "BaseBitmap::Free")) delete b;
}

int32_t Init(HBitmap* bmp, int32_t width, int32_t height, int32_t depth, int32_t flags) {
    HBitmap* b = Checked(bmp, Kind::Bitmap, "BaseBitmap::Init");
    return b ? b->Init(width, height, depth, flags) : IMAGERESULT_OUTOFMEMORY;
}

int32_t GetWidth(const HBitmap* bmp) {
    const HBitmap* b = Checked(bmp, Kind::Bitmap, "BaseBitmap::GetBw");
    return b ? b->width() : 0;
}

int32_t GetHeight(const HBitmap* bmp) {
    const HBitmap* b = Checked(bmp, Kind::Bitmap, "BaseBitmap::GetBh");
    return b ? b->height() : 0;
}

void GetPixel(const HBitmap* bmp, int32_t x, int32_t y, int32_t* r, int32_t* g, int32_t* b) {
    const char* slot = "BaseBitmap::GetPixel";
    int32_t cr = 0, cg = 0, cb = 0;
    if (const HBitmap* bm = Checked(bmp, Kind::Bitmap, slot)) {
        if (bm->Contains(x, y)) bm->GetPixel(x, y, cr, cg, cb);
        else ReportViolation(slot, "pixel " + std::to_string(x) + "," + std::to_string(y) + " outside the bitmap");
    }
    if (!r || !g || !b) {
        ReportViolation(slot, "null result");
        return;
    }
    *r = cr, *g = cg, *b = cb;
}

const HBitmapTable kTable = {
    int32_t(sizeof(HBitmapTable)), &Alloc, &Free, &Init, &GetWidth, &GetHeight, &GetPixel,
};

}  // namespace

const HBitmapTable* BitmapTable() { return &kTable; }

}  // namespace rh::table
