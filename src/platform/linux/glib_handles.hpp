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

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

}  // namespace orvane::platform
