// The libgcrypt calls the digests make, reached through one table: the POSIX
// build loads the library the first time a digest is asked for, the Windows
// build links it in.
#pragma once

#include <gcrypt.h>

namespace sliverton {

struct DigestLibrary {
    decltype(&::gcry_check_version) check_version = nullptr;
    decltype(&::gcry_control) control = nullptr;
    decltype(&::gcry_md_open) md_open = nullptr;
    decltype(&::gcry_md_close) md_close = nullptr;
    decltype(&::gcry_md_enable) md_enable = nullptr;
    decltype(&::gcry_md_write) md_write = nullptr;
    decltype(&::gcry_md_read) md_read = nullptr;
    decltype(&::gcry_md_get_algo_dlen) md_get_algo_dlen = nullptr;
    decltype(&::gcry_md_algo_info) md_algo_info = nullptr;
};

// Null when the library can't be had here: then no digest is known.
const DigestLibrary* LoadDigestLibrary();

}  // namespace sliverton
