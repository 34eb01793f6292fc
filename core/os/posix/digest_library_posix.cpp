// libgcrypt loaded on first use. Linked in, its relocations alone would cost
// every run of the command line about half a MiB of peak memory, hash or no hash.
#include "digest/digest_library.h"
#include "os/posix/library_calls.h"

namespace sliverton {

const DigestLibrary* LoadDigestLibrary() {
    static const DigestLibrary* const loaded = []() -> const DigestLibrary* {
        static DigestLibrary l;
        const std::initializer_list<LibraryCall> calls = {
            {"gcry_check_version", l.check_version},
            {"gcry_control", l.control},
            {"gcry_md_open", l.md_open},
            {"gcry_md_close", l.md_close},
            {"gcry_md_enable", l.md_enable},
            {"gcry_md_write", l.md_write},
            {"gcry_md_read", l.md_read},
            {"gcry_md_get_algo_dlen", l.md_get_algo_dlen},
            {"gcry_md_algo_info", l.md_algo_info},
        };
        return LoadLibraryCalls("libgcrypt.so.20", calls) ? &l : nullptr;
    }();
    return loaded;
}

}  // namespace sliverton
