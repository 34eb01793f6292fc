// libgcrypt linked in from its archive: the program needs no DLL of its own.
#include "digest/digest_library.h"

namespace sliverton {

const DigestLibrary* LoadDigestLibrary() {
    static const DigestLibrary l{&::gcry_check_version, &::gcry_control,          &::gcry_md_open,
                                 &::gcry_md_close,      &::gcry_md_enable,        &::gcry_md_write,
                                 &::gcry_md_read,       &::gcry_md_get_algo_dlen, &::gcry_md_algo_info};
    return &l;
}

}  // namespace sliverton
