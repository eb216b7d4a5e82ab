# OpenSSL (digests for the ZIP reader and the signature verifier) and xmlsec1 over it (the
# signature verifier), found through pkg-config.
find_package(PkgConfig REQUIRED)
if(APPLE)
  # Homebrew keeps libxmlsec1 and OpenSSL out of the default search path.
  find_program(PLUGWELL_BREW brew)
  if(PLUGWELL_BREW)
    foreach(formula libxmlsec1 openssl@3 libxml2)
      execute_process(COMMAND ${PLUGWELL_BREW} --prefix ${formula}
                      OUTPUT_VARIABLE prefix OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(prefix AND EXISTS "${prefix}/lib/pkgconfig")
        set(ENV{PKG_CONFIG_PATH} "${prefix}/lib/pkgconfig:$ENV{PKG_CONFIG_PATH}")
      endif()
    endforeach()
  endif()
endif()
pkg_check_modules(XMLSEC1 REQUIRED IMPORTED_TARGET GLOBAL xmlsec1-openssl)
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET GLOBAL openssl)
pkg_check_modules(LIBCRYPTO REQUIRED IMPORTED_TARGET GLOBAL libcrypto)
