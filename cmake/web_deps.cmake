# The browser build's libraries. SDL2, SDL2_mixer, SDL2_ttf with FreeType,
# Bullet, SQLite (and Recast/Detour where its source can be had) are built
# with emscripten from their Debian source packages by tools/web/build-deps.sh,
# once, under build/web-deps (kept when build/web is removed); the header-only
# ones are Debian's own headers. This file gives them the target names the
# desktop build gets from find_package and pkg-config.
set(WEB_DEPS_DIR ${CMAKE_SOURCE_DIR}/build/web-deps CACHE PATH "Where the browser build's libraries are built")
execute_process(COMMAND ${CMAKE_SOURCE_DIR}/tools/web/build-deps.sh ${WEB_DEPS_DIR}
                RESULT_VARIABLE deps_status)
if(NOT deps_status EQUAL 0)
  message(FATAL_ERROR "the browser build's libraries could not be built (see above)")
endif()
set(WEB_PREFIX ${WEB_DEPS_DIR}/prefix)
set(WEB_HEADERS ${WEB_PREFIX}/header-only)

# Threaded WebAssembly (the SDK stand-ins keep worker threads) with C++ exceptions.
add_compile_options(-pthread -fexceptions)
# What emscripten's C++ library lacks of C++20 (<coroutine>), mapped onto what it has.
include_directories(SYSTEM ${CMAKE_SOURCE_DIR}/cmake/web_compat)
add_compile_options(-Wno-deprecated-experimental-coroutine)
add_link_options(-pthread -fexceptions)

function(web_library name)
  cmake_parse_arguments(L "" "" "INCLUDES;LIBS;OPTIONS" ${ARGN})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  if(L_INCLUDES)
    set_target_properties(${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${L_INCLUDES}")
    set_property(TARGET ${name} PROPERTY INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${L_INCLUDES}")
  endif()
  set(libs "")
  foreach(l ${L_LIBS})
    list(APPEND libs ${WEB_PREFIX}/lib/lib${l}.a)
  endforeach()
  set_target_properties(${name} PROPERTIES INTERFACE_LINK_LIBRARIES "${libs};${L_OPTIONS}")
endfunction()

add_library(Threads::Threads INTERFACE IMPORTED GLOBAL)
web_library(SQLite::SQLite3 INCLUDES ${WEB_PREFIX}/include LIBS sqlite3)
web_library(nlohmann_json::nlohmann_json INCLUDES ${WEB_HEADERS})
web_library(CLI11::CLI11 INCLUDES ${WEB_HEADERS})
web_library(PkgConfig::STB INCLUDES ${WEB_HEADERS}/stb LIBS stb)
set(TINYGLTF_INCLUDE_DIR ${WEB_HEADERS})
set(BULLET_INCLUDE_DIRS ${WEB_PREFIX}/include/bullet)
set(BULLET_LIBRARIES ${WEB_PREFIX}/lib/libBulletDynamics.a ${WEB_PREFIX}/lib/libBulletCollision.a
    ${WEB_PREFIX}/lib/libLinearMath.a)
if(EXISTS ${WEB_PREFIX}/lib/libDetour.a)
  set(WEB_HAS_RECAST ON)
  set(RECAST_INCLUDE_DIR ${WEB_PREFIX}/include/recastnavigation)
  foreach(l Recast Detour DetourCrowd DetourTileCache)
    string(TOUPPER ${l} u)
    string(REPLACE "DETOURCROWD" "DETOUR_CROWD" u ${u})
    string(REPLACE "DETOURTILECACHE" "DETOUR_TILECACHE" u ${u})
    set(${u}_LIB ${WEB_PREFIX}/lib/lib${l}.a)
  endforeach()
else()
  set(WEB_HAS_RECAST OFF)
  message(STATUS "browser build without Recast/Detour: agents walk straight")
endif()
# What the browser test expects of navigation in this build.
if(WEB_HAS_RECAST)
  file(WRITE ${CMAKE_BINARY_DIR}/navigation.txt "recast\n")
else()
  file(WRITE ${CMAKE_BINARY_DIR}/navigation.txt "none\n")
endif()
web_library(PkgConfig::WINDOW_DEPS
  INCLUDES ${WEB_PREFIX}/include/SDL2 ${WEB_PREFIX}/include
  LIBS SDL2_ttf freetype SDL2_mixer SDL2
  OPTIONS -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2)
