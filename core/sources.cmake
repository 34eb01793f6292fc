# The core's files by subsystem, named once for every build of them: the
# core's own libraries (core/CMakeLists.txt) and the fuzzers' instrumented
# copies (fuzz/CMakeLists.txt). Paths are from core/.
set(SLIVERTON_CORE_SOURCES
    copy/forward_source.cpp
    copy/pace.cpp
    copy/progress.cpp
    copy/range_copy.cpp
    copy/rescue.cpp
    copy/rescue_map.cpp
    copy/resume.cpp
    copy/slice_mover.cpp
    copy/space_check.cpp
    os/errors.cpp
    os/platform.cpp
    partitions/partitions.cpp
    remote/address.cpp
    remote/remote_files.cpp
    settings/profile_text.cpp
    settings/settings.cpp
    text/human.cpp
    text/numbers.cpp
    text/offsets.cpp
    text/windows_names.cpp
    window/handlers.cpp
    window/position_edit.cpp
    window/source_probe.cpp
    window/start_args.cpp
    window/window_flow.cpp)
# Each OS brings its own primitives from os/posix or os/win32.
set(SLIVERTON_CORE_POSIX_SOURCES os/posix/platform_posix.cpp os/posix/process_posix.cpp
                                 os/posix/settings_posix.cpp)
set(SLIVERTON_CORE_WIN32_SOURCES os/win32/platform_win32.cpp os/win32/process_win32.cpp
                                 os/win32/settings_win32.cpp)
# Partition tables read with libfdisk, or the listing's "not available".
set(SLIVERTON_PARTITIONS_FDISK_SOURCE partitions/partitions_fdisk.cpp)
set(SLIVERTON_PARTITIONS_UNAVAILABLE_SOURCE partitions/partitions_unavailable.cpp)
# Addresses read through libcurl, or refused.
set(SLIVERTON_HTTP_CURL_SOURCE remote/http_source.cpp)
set(SLIVERTON_HTTP_UNAVAILABLE_SOURCE remote/http_unavailable.cpp)
# The digests, a library of their own, with libgcrypt's loader per OS.
set(SLIVERTON_DIGEST_SOURCES digest/digest.cpp digest/digest_file.cpp)
set(SLIVERTON_DIGEST_POSIX_SOURCES os/posix/digest_library_posix.cpp)
set(SLIVERTON_DIGEST_WIN32_SOURCES os/win32/digest_library_win32.cpp)
