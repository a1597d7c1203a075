// Memory of the module: every byte comes from the host's allocator, tagged with the caller.
#ifndef C4D_MEMORY_H__
#define C4D_MEMORY_H__

#include <new>

#include "c4d_general.h"

// A zero-filled block of at least one byte, or null. Callers check for null.
void* Allocate(size_t size, LONG line, const CHAR* file);
// Null is ignored.
void Release(void* block);

#define GeAlloc(size) Allocate((size), __LINE__, __FILE__)
#define GeFree(p)      \
    do {               \
        Release(p);    \
        (p) = nullptr; \
    } while (0)

// Constructs a T in host memory tagged with the call site; null when memory is short.
#define NewObj(T, ...) NewObjAt<T>(__LINE__, __FILE__, ##__VA_ARGS__)

template <class T, class... Args>
T* NewObjAt(LONG line, const CHAR* file, Args... args) {
    void* mem = Allocate(sizeof(T), line, file);
    return mem ? ::new (mem) T(args...) : nullptr;
}

// Destroys an object made by NewObj through its class's deleting destructor.
#define DeleteObj(p)   \
    do {               \
        delete (p);    \
        (p) = nullptr; \
    } while (0)

template <class T>
void DeleteMem(T*& p) {
    if (p) {
        p->~T();
        Release(p);
        p = nullptr;
    }
}

// A growable array of trivially copyable values on the host allocator (line 0, no file).
template <class T>
class GeDynamicArray {
public:
    GeDynamicArray() : data_(nullptr), count_(0), capacity_(0) {}
    ~GeDynamicArray() { FreeArray(); }
    GeDynamicArray(const GeDynamicArray&) = delete;
    GeDynamicArray& operator=(const GeDynamicArray&) = delete;

    // False when the storage cannot grow; the array is then unchanged.
    Bool Push(const T& value) {
        if (count_ == capacity_ && !Grow()) return false;
        data_[count_++] = value;
        return true;
    }
    LONG GetCount() const { return count_; }
    T& operator[](LONG i) { return data_[i]; }
    const T& operator[](LONG i) const { return data_[i]; }
    // Empties the array and keeps its storage.
    void Clear() { count_ = 0; }
    // Empties the array and returns its storage.
    void FreeArray() {
        Release(data_);
        data_ = nullptr;
        count_ = capacity_ = 0;
    }

private:
    Bool Grow() {
        LONG capacity = capacity_ ? capacity_ * 2 : 8;
        T* data = static_cast<T*>(Allocate(sizeof(T) * size_t(capacity), 0, nullptr));
        if (!data) return false;
        for (LONG i = 0; i < count_; ++i) data[i] = data_[i];
        Release(data_);
        data_ = data;
        capacity_ = capacity;
        return true;
    }

    T* data_;
    LONG count_;
    LONG capacity_;
};

#endif
