/*
 * Looks parameters up by id or by symbol with a linear scan that returns the first match.
 * ApplyBounds fits a value to a parameter's data type and rewrites it in place before it is
 * stored.
 */
#include "module/description.h"

#include <algorithm>
#include <cmath>

namespace rh::module {

const Parameter* Description::FindById(int32_t id) const {
    for (const auto& p : params)
        if (p.id == id) return &p;
    return nullptr;
}

const Parameter* Description::FindBySymbol(const std::string& symbol) const {
    for (const auto& p : params)
        if (p.symbol == symbol) return &p;
    return nullptr;
}

bool ApplyBounds(const Parameter& p, Value& value) {
    switch (p.dtype) {
        case kDtypeReal: {
            double r;
            // A long given for a Real parameter is widened and stored back as a double.
            if (auto d = std::get_if<double>(&value))
                r = *d;
            else if (auto l = std::get_if<int32_t>(&value))
                r = *l;
            else
                return false;
            // NaN passes through min and max untouched: a bounded parameter refuses it.
            if (std::isnan(r) && (p.min || p.max)) return false;
            if (p.min) r = std::max(r, *p.min);
            if (p.max) r = std::min(r, *p.max);
            value = r;
            return true;
        }
        case kDtypeLong:
        case kDtypeBool: {
            auto l = std::get_if<int32_t>(&value);
            if (!l) return false;
            int32_t v = *l;
            // Bools are turned into 0 or 1 before the bounds apply, so 5 becomes 1.
            if (p.dtype == kDtypeBool) v = v != 0;
            // The double bounds are truncated toward zero, so a min of 0.9 still allows 0.
            if (p.min) v = std::max<int32_t>(v, int32_t(*p.min));
            if (p.max) v = std::min<int32_t>(v, int32_t(*p.max));
            value = v;
            return true;
        }
        case kDtypeTime: return std::holds_alternative<Time>(value);
        case kDtypeVector: return std::holds_alternative<Vec3>(value);
        case kDtypeString: return std::holds_alternative<std::string>(value);
        case kDtypeFilename: return std::holds_alternative<FilePath>(value);
        // A data type not listed here accepts any value unchanged.
        default: return true;
    }
}

}  // namespace rh::module
