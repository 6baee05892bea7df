// GObjectPtr<T>: owns one reference to a GObject and drops it when it goes, so that every
// object the shell makes is paired with its release in one place. It takes over a reference
// the caller already owns (a new object, a returned full reference); ref() adds one to an
// object the caller only borrows.
#pragma once

#include <glib-object.h>

#include <utility>

namespace qv {

template <class T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    explicit GObjectPtr(T* owned) : object_(owned) {}
    static GObjectPtr ref(T* borrowed) {
        if (borrowed) g_object_ref(borrowed);
        return GObjectPtr(borrowed);
    }
    ~GObjectPtr() { reset(); }

    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr&& other) noexcept {
        if (this != &other) reset(std::exchange(other.object_, nullptr));
        return *this;
    }

    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // Drops the held reference and holds owned instead.
    void reset(T* owned = nullptr) {
        if (T* old = std::exchange(object_, owned)) g_object_unref(old);
    }

private:
    T* object_ = nullptr;
};

}  // namespace qv
