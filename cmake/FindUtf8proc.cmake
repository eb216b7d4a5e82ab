# utf8proc (Unicode normalisation and case folding): Debian's libutf8proc-dev ships a pkg-config
# file; Homebrew's keg may only be found by its library and header. Defines the imported target
# Utf8proc::Utf8proc.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(PC_UTF8PROC QUIET libutf8proc)
endif()
find_path(Utf8proc_INCLUDE_DIR utf8proc.h
  HINTS ${PC_UTF8PROC_INCLUDE_DIRS} /opt/homebrew/opt/utf8proc/include /usr/local/opt/utf8proc/include)
find_library(Utf8proc_LIBRARY NAMES utf8proc libutf8proc
  HINTS ${PC_UTF8PROC_LIBRARY_DIRS} /opt/homebrew/opt/utf8proc/lib /usr/local/opt/utf8proc/lib)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Utf8proc REQUIRED_VARS Utf8proc_LIBRARY Utf8proc_INCLUDE_DIR)

if(Utf8proc_FOUND AND NOT TARGET Utf8proc::Utf8proc)
  add_library(Utf8proc::Utf8proc UNKNOWN IMPORTED)
  set_target_properties(Utf8proc::Utf8proc PROPERTIES
    IMPORTED_LOCATION "${Utf8proc_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${Utf8proc_INCLUDE_DIR}")
endif()
mark_as_advanced(Utf8proc_INCLUDE_DIR Utf8proc_LIBRARY)
