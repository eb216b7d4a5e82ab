# libdeflate: Debian's libdeflate-dev ships a pkg-config file; Homebrew's keg may only be found by
# its library and header. Defines the imported target Libdeflate::Libdeflate.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(PC_LIBDEFLATE QUIET libdeflate)
endif()
find_path(Libdeflate_INCLUDE_DIR libdeflate.h
  HINTS ${PC_LIBDEFLATE_INCLUDE_DIRS} /opt/homebrew/opt/libdeflate/include /usr/local/opt/libdeflate/include)
find_library(Libdeflate_LIBRARY NAMES deflate libdeflate
  HINTS ${PC_LIBDEFLATE_LIBRARY_DIRS} /opt/homebrew/opt/libdeflate/lib /usr/local/opt/libdeflate/lib)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Libdeflate REQUIRED_VARS Libdeflate_LIBRARY Libdeflate_INCLUDE_DIR)

if(Libdeflate_FOUND AND NOT TARGET Libdeflate::Libdeflate)
  add_library(Libdeflate::Libdeflate UNKNOWN IMPORTED)
  set_target_properties(Libdeflate::Libdeflate PROPERTIES
    IMPORTED_LOCATION "${Libdeflate_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${Libdeflate_INCLUDE_DIR}")
endif()
mark_as_advanced(Libdeflate_INCLUDE_DIR Libdeflate_LIBRARY)
