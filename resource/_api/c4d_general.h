// Basic types of the binding layer and the one pointer to the host's function table.
#ifndef C4D_GENERAL_H__
#define C4D_GENERAL_H__

#include <stddef.h>
#include <stdint.h>

#include "c4d_host.h"

// The host revision the module needs at least and registers its plug-ins with: it calls no
// slot of a later one. Its entry tables are those of the headers it is built with; their sizes
// tell the host which slots they hold.
#define API_VERSION 13000

typedef double Real;
typedef int32_t LONG;
typedef char CHAR;
typedef bool Bool;
#define TRUE true
#define FALSE false

// The host's table, stored by the first init call and never cleared.
extern const HostTable* t_C4DOS;
inline const HostTable* C4DOS() { return t_C4DOS; }

struct Vector {
    Real x, y, z;
    Vector() : x(0.0), y(0.0), z(0.0) {}
    explicit Vector(Real v) : x(v), y(v), z(v) {}
    Vector(Real a, Real b, Real c) : x(a), y(b), z(c) {}
};

struct Matrix {
    Vector off, v1, v2, v3;
    Matrix() : off(), v1(1.0, 0.0, 0.0), v2(0.0, 1.0, 0.0), v3(0.0, 0.0, 1.0) {}
};

static_assert(sizeof(Vector) == sizeof(HVector), "Vector matches the host's");
static_assert(sizeof(Matrix) == sizeof(HMatrix), "Matrix matches the host's");

inline HVector* ToHost(Vector* v) { return reinterpret_cast<HVector*>(v); }
inline const HVector* ToHost(const Vector* v) { return reinterpret_cast<const HVector*>(v); }

class BaseTime {
public:
    BaseTime() : t_{0.0, 1.0} {}
    BaseTime(Real num, Real den) : t_{num, den} {}
    explicit BaseTime(const HTime& t) : t_(t) {}
    Real GetNumerator() const { return t_.num; }
    Real GetDenominator() const { return t_.den; }
    Real Get() const { return t_.den == 0.0 ? 0.0 : t_.num / t_.den; }
    const HTime* ToHost() const { return &t_; }
    HTime* ToHost() { return &t_; }

private:
    HTime t_;
};

// A 32-bit flag with atomic operations that stays trivially copyable, so it can live in the
// module's dynamic arrays.
class AtomicFlag {
public:
    Bool TryLock() { return __atomic_exchange_n(&v_, 1, __ATOMIC_ACQUIRE) == 0; }
    Bool IsLocked() const { return __atomic_load_n(&v_, __ATOMIC_RELAXED) != 0; }
    void Unlock() { __atomic_store_n(&v_, 0, __ATOMIC_RELEASE); }

private:
    int32_t v_;
};

void GeSleep(LONG milliseconds);

#endif
