# One place for the compiler settings every target of the project shares.
add_library(corvane_settings INTERFACE)

target_compile_features(corvane_settings INTERFACE cxx_std_20)

target_compile_options(corvane_settings INTERFACE
  -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wold-style-cast
  -fstack-protector-strong
  $<$<BOOL:${CORVANE_WERROR}>:-Werror>)

target_compile_definitions(corvane_settings INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_URL_CAST_FROM_STRING
  QT_USE_QSTRINGBUILDER
  CORVANE_SHORT_VERSION="${PROJECT_VERSION}"
  CORVANE_BUILD_VERSION="${CORVANE_BUILD_VERSION}"
  CORVANE_BUNDLE_NAME="Corvane")

# The helper runs as root, so every program gets the usual hardening.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
target_link_options(corvane_settings INTERFACE -pie -Wl,-z,relro,-z,now)

# Every test program links the whole core statically; uncompressed, two build trees of them need
# more than 11 GB. Compressing at link time keeps the objects (and so the compiler cache) as they
# are; gdb and the sanitizers' symbolizers read compressed sections.
if(CORVANE_COMPRESS_DEBUG)
  target_link_options(corvane_settings INTERFACE -Wl,--compress-debug-sections=zlib)
endif()

# ThreadSanitizer cannot share a process with AddressSanitizer: each claims the same shadow memory.
if(CORVANE_SANITIZE AND CORVANE_TSAN)
  message(FATAL_ERROR "CORVANE_SANITIZE and CORVANE_TSAN exclude each other; use one build folder for each")
endif()

if(CORVANE_SANITIZE)
  target_compile_options(corvane_settings INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(corvane_settings INTERFACE -fsanitize=address,undefined)
elseif(CORVANE_TSAN)
  target_compile_options(corvane_settings INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(corvane_settings INTERFACE -fsanitize=thread)
else()
  # _FORTIFY_SOURCE needs optimisation and clashes with the sanitizers' interceptors.
  target_compile_definitions(corvane_settings INTERFACE
    $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()

# corvane_core must stay free of widgets so that the helper, the broker and headless tests can use
# it. Checked once every target is known, so a later edit cannot slip Widgets in unnoticed.
function(corvane_check_core_has_no_widgets)
  get_target_property(libs corvane_core LINK_LIBRARIES)
  get_target_property(ilibs corvane_core INTERFACE_LINK_LIBRARIES)
  foreach(lib IN LISTS libs ilibs)
    if(lib MATCHES "Widgets|Qt6::Gui$|Qt6::OpenGL")
      message(FATAL_ERROR "corvane_core must not link ${lib}: widget code belongs in corvane_gui")
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL corvane_check_core_has_no_widgets)
