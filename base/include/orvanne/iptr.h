// IPtr and FUnknownPtr: owning smart pointers for counted objects.
#pragma once

#include "orvanne/funknown.h"

#include <utility>

namespace Orvanne {

// Holds one reference to an object (or nothing). Copies add a reference; destruction releases.
// Construction from, or assignment of, a raw pointer takes over the reference the caller owns
// (for a new object, its creator's first reference) without adding one.
template <class T>
class IPtr {
public:
    IPtr() = default;
    explicit IPtr(T* object) : ptr(object) {} // adopts
    IPtr(const IPtr& other) : ptr(other.ptr) {
        if (ptr) ptr->addRef();
    }
    IPtr(IPtr&& other) noexcept : ptr(std::exchange(other.ptr, nullptr)) {}
    template <class U>
    IPtr(const IPtr<U>& other) : ptr(other.get()) {
        if (ptr) ptr->addRef();
    }
    ~IPtr() { reset(); }

    // Adds a reference for the new holder; the caller keeps its own.
    static IPtr shared(T* object) {
        if (object) object->addRef();
        return IPtr(object);
    }

    IPtr& operator=(T* object) { // adopts
        if (object != ptr) {
            reset();
            ptr = object;
        }
        return *this;
    }
    IPtr& operator=(const IPtr& other) {
        if (this != &other) {
            if (other.ptr) other.ptr->addRef();
            reset();
            ptr = other.ptr;
        }
        return *this;
    }
    IPtr& operator=(IPtr&& other) noexcept {
        if (this != &other) {
            reset();
            ptr = std::exchange(other.ptr, nullptr);
        }
        return *this;
    }

    // Releases the held reference, if any.
    void reset() {
        if (ptr) {
            T* old = ptr;
            ptr = nullptr;
            old->release();
        }
    }
    // Gives up the reference to the caller without releasing it.
    T* take() { return std::exchange(ptr, nullptr); }

    T* get() const { return ptr; }
    T* operator->() const { return ptr; }
    T& operator*() const { return *ptr; }
    operator T*() const { return ptr; }
    explicit operator bool() const { return ptr != nullptr; }

    T* ptr = nullptr;
};

// An IPtr to interface I obtained by asking another object with queryInterface. Empty when the
// source is null or refuses; on success it owns the reference that queryInterface added.
template <class I>
class FUnknownPtr : public IPtr<I> {
public:
    FUnknownPtr() = default;
    explicit FUnknownPtr(FUnknown* other) {
        if (other && other->queryInterface(I::iid.data, reinterpret_cast<void**>(&this->ptr)) != resultOk)
            this->ptr = nullptr;
    }
    // Replaces what is held with the answer of other.
    FUnknownPtr& operator=(FUnknown* other) {
        this->reset();
        if (other && other->queryInterface(I::iid.data, reinterpret_cast<void**>(&this->ptr)) != resultOk)
            this->ptr = nullptr;
        return *this;
    }
};

} // namespace Orvanne
