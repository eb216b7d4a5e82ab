# One interface target carries the settings every target of ours shares.
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

add_library(plugwell_settings INTERFACE)
add_library(Plugwell::settings ALIAS plugwell_settings)
target_compile_features(plugwell_settings INTERFACE cxx_std_20)
target_compile_options(plugwell_settings INTERFACE
  $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wpedantic>)
# CI turns warnings into errors; a developer's other compiler need not agree with ours on every one.
option(PLUGWELL_WERROR "Treat compiler warnings as errors" OFF)
if(PLUGWELL_WERROR)
  # GCC 12 warns falsely of overlapping copies when a literal is added to a std::string (GCC bug
  # 105329), and of uninitialised members inside libstdc++'s regex under the sanitizers; those
  # warnings stay, but they do not fail the build.
  target_compile_options(plugwell_settings INTERFACE $<$<CXX_COMPILER_ID:GNU,Clang>:-Werror>
    $<$<CXX_COMPILER_ID:GNU>:-Wno-error=restrict -Wno-error=maybe-uninitialized>)
endif()
target_compile_definitions(plugwell_settings INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CONTEXTLESS_CONNECT
  PLUGWELL_VERSION="${PROJECT_VERSION}"
  PLUGWELL_BUILD_NUMBER=${PLUGWELL_BUILD_NUMBER})

if(PLUGWELL_SANITIZE)
  target_compile_options(plugwell_settings INTERFACE
    -fsanitize=${PLUGWELL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(plugwell_settings INTERFACE -fsanitize=${PLUGWELL_SANITIZE})
endif()
