// A shared library loaded when first needed, its calls looked up from a
// table: the program starts without it and runs without it where it is missing.
#pragma once

#include <dlfcn.h>

#include <initializer_list>

namespace sliverton {

// One call of a library and where its address goes.
class LibraryCall {
public:
    template <typename F>
    LibraryCall(const char* name, F& slot)
        : name_(name),
          slot_(&slot),
          set_([](void* s, void* address) { *static_cast<F*>(s) = reinterpret_cast<F>(address); }) {}

    // Whether `lib` has the call; its address then in the slot.
    bool LoadFrom(void* lib) const {
        void* address = ::dlsym(lib, name_);
        set_(slot_, address);
        return address != nullptr;
    }

private:
    const char* name_;
    void* slot_;
    void (*set_)(void* slot, void* address);
};

// Opens `soname` and fills every call's slot; false (the library closed
// again) when it can't be opened or lacks one of them.
inline bool LoadLibraryCalls(const char* soname, std::initializer_list<LibraryCall> calls) {
    void* lib = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    bool complete = true;
    for (const LibraryCall& call : calls) complete = call.LoadFrom(lib) && complete;
    if (!complete) ::dlclose(lib);
    return complete;
}

}  // namespace sliverton
