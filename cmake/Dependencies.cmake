# Every library the program links, found once. Modules do not search for
# libraries themselves: a new dependency goes here and into scripts/deps.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)

set(REELVANE_PKG_MODULES
  x11 x11-xcb xext xrandr xcomposite xdamage xfixes xi xres xcursor
  xcb xcb-shm xcb-randr xcb-composite xcb-damage xcb-xfixes xcb-res xcb-xinput xcb-shape xcb-xkb
  egl gl libdrm libva libva-drm
  libavcodec libavformat libavutil libswscale libswresample
  libpulse libpulse-simple
  webrtc-audio-processing
  sdbus-c++
  libsecret-1 glib-2.0 gio-2.0
  libsodium
  cairo pango pangocairo librsvg-2.0
  libturbojpeg
  glfw3 freetype2 fontconfig
  stb
  libcurl
  sqlite3)

set(_reelvane_pkg_targets)
foreach(mod IN LISTS REELVANE_PKG_MODULES)
  string(MAKE_C_IDENTIFIER "${mod}" id)
  pkg_check_modules(PKG_${id} REQUIRED IMPORTED_TARGET ${mod})
  list(APPEND _reelvane_pkg_targets PkgConfig::PKG_${id})
endforeach()

# Dear ImGui 1.86 from libimgui-dev: a static archive that already holds the
# GLFW, OpenGL 3, FreeType and std::string objects. Its font atlas code calls
# stb_rect_pack and stb_truetype, which come from libstb (the "stb" module).
find_library(IMGUI_LIBRARY NAMES libimgui.a imgui REQUIRED)
add_library(reelvane_imgui STATIC IMPORTED)
set_target_properties(reelvane_imgui PROPERTIES
  IMPORTED_LOCATION ${IMGUI_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES "/usr/include/imgui;/usr/include/stb")

# PipeWire's headers (and the SPA macros in them) are read only by the
# PipeWire wrapper and the test portal: REELVANE_PIPEWIRE_INCLUDES is put on
# those files alone; the library is linked like every other.
pkg_check_modules(PKG_libpipewire REQUIRED libpipewire-0.3)
set(REELVANE_PIPEWIRE_INCLUDES ${PKG_libpipewire_INCLUDE_DIRS})

add_library(reelvane_deps INTERFACE)
target_link_libraries(reelvane_deps INTERFACE
  reelvane_imgui
  ${_reelvane_pkg_targets}
  fmt::fmt nlohmann_json::nlohmann_json ICU::uc ICU::i18n
  ${PKG_libpipewire_LINK_LIBRARIES}
  Threads::Threads ${CMAKE_DL_LIBS})
# Library headers are system headers: their warnings are not ours.
get_target_property(_deps_inc reelvane_deps INTERFACE_INCLUDE_DIRECTORIES)
target_include_directories(reelvane_deps SYSTEM INTERFACE /usr/include/imgui /usr/include/stb)
