// An OS handle that closes itself: a POSIX descriptor or a Win32 HANDLE, so no
// path out of a function has to remember to close it.
#pragma once

#include <utility>

namespace sliverton {

// Traits give the handle type, the value held when there is none, which
// values are real handles, and how to close one.
template <class Traits>
class ScopedHandle {
public:
    using Handle = typename Traits::Handle;

    ScopedHandle() = default;
    explicit ScopedHandle(Handle h) : h_(h) {}
    ~ScopedHandle() { Reset(); }

    ScopedHandle(ScopedHandle&& other) noexcept : h_(other.Release()) {}
    ScopedHandle& operator=(ScopedHandle&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;

    Handle Get() const { return h_; }
    bool Valid() const { return Traits::Valid(h_); }
    explicit operator bool() const { return Valid(); }

    // Gives the handle up without closing it.
    Handle Release() { return std::exchange(h_, Traits::kNone); }

    // Closes what is held (quietly) and takes `h`.
    void Reset(Handle h = Traits::kNone) {
        if (Traits::Valid(h_)) Traits::Close(h_);
        h_ = h;
    }

    // Closes now and tells whether the OS accepted it, for the callers that
    // must not miss a failed close (data the OS could not write back).
    bool Close() {
        if (!Traits::Valid(h_)) return true;
        return Traits::Close(std::exchange(h_, Traits::kNone));
    }

private:
    Handle h_ = Traits::kNone;
};

}  // namespace sliverton
