#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace orvane::platform {

// Owning reference to a GObject; adopts a reference on construction.
template <class T>
class GRef {
  public:
    GRef() = default;
    explicit GRef(T* adopted) : ptr_(adopted) {}
    static GRef ref(T* borrowed) {
        if (borrowed != nullptr)
            g_object_ref(borrowed);
        return GRef(borrowed);
    }
    GRef(const GRef& other) : ptr_(other.ptr_) {
        if (ptr_ != nullptr)
            g_object_ref(ptr_);
    }
    GRef(GRef&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    GRef& operator=(GRef other) noexcept {
        std::swap(ptr_, other.ptr_);
        return *this;
    }
    ~GRef() {
        if (ptr_ != nullptr)
            g_object_unref(ptr_);
    }
    T* get() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

  private:
    T* ptr_ = nullptr;
};

// Owner of a C handle that one function frees (or unreferences).
template <auto Free>
struct CallFree {
    template <class T>
    void operator()(T* p) const {
        Free(p);
    }
};
template <class T, auto Free>
using CHandle = std::unique_ptr<T, CallFree<Free>>;

using GCharPtr = CHandle<char, g_free>;
using GErrorPtr = CHandle<GError, g_error_free>;
using GBytesPtr = CHandle<GBytes, g_bytes_unref>;
using GSourcePtr = CHandle<GSource, g_source_unref>;
// Holds a full reference: sink a floating value with g_variant_ref_sink before adopting it.
using GVariantPtr = CHandle<GVariant, g_variant_unref>;

}  // namespace orvane::platform
