// libgcrypt loaded on first use. Linked in, its relocations alone would cost
// every run of the command line about half a MiB of peak memory, hash or no hash.
#include <dlfcn.h>

#include "digest/digest_library.h"

namespace sliverton {

namespace {

template <typename F>
bool Load(void* lib, const char* name, F& f) {
    f = reinterpret_cast<F>(::dlsym(lib, name));
    return f != nullptr;
}

}  // namespace

const DigestLibrary* LoadDigestLibrary() {
    static const DigestLibrary* const loaded = []() -> const DigestLibrary* {
        void* lib = ::dlopen("libgcrypt.so.20", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return nullptr;
        static DigestLibrary l;
        const bool complete =
            Load(lib, "gcry_check_version", l.check_version) && Load(lib, "gcry_control", l.control) &&
            Load(lib, "gcry_md_open", l.md_open) && Load(lib, "gcry_md_close", l.md_close) &&
            Load(lib, "gcry_md_enable", l.md_enable) && Load(lib, "gcry_md_write", l.md_write) &&
            Load(lib, "gcry_md_read", l.md_read) && Load(lib, "gcry_md_get_algo_dlen", l.md_get_algo_dlen) &&
            Load(lib, "gcry_md_algo_info", l.md_algo_info);
        if (!complete) {
            ::dlclose(lib);
            return nullptr;
        }
        return &l;
    }();
    return loaded;
}

}  // namespace sliverton
