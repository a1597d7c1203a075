# The host's header-only dependencies for a Windows cross build, taken from the build machine's
# Debian packages: nlohmann-json, CLI11, stb, and the headers of tinyobjloader and tinygltf.
# Only these headers are copied into the build tree; /usr/include itself (glibc's headers) must
# never be searched by a mingw compile. Defines the targets the native build gets from find_package.
set(VORN_DEPS_INCLUDE ${CMAKE_BINARY_DIR}/deps/include)
set(VORN_HOST_INCLUDE /usr/include CACHE PATH "Where the build machine's header-only libraries are")

foreach(entry nlohmann CLI stb/stb_image_write.h stb/stb_image.h tiny_obj_loader.h tiny_gltf.h)
  set(source ${VORN_HOST_INCLUDE}/${entry})
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "${source} is missing: install nlohmann-json3-dev, libcli11-dev, libstb-dev "
                        "libtinyobjloader-dev and libtinygltf-dev on the build machine")
  endif()
  get_filename_component(parent ${VORN_DEPS_INCLUDE}/${entry} DIRECTORY)
  file(COPY ${source} DESTINATION ${parent})
endforeach()

if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${VORN_DEPS_INCLUDE})
endif()
if(NOT TARGET CLI11::CLI11)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${VORN_DEPS_INCLUDE})
endif()
set(STB_INCLUDE_DIR ${VORN_DEPS_INCLUDE}/stb CACHE PATH "" FORCE)
set(TINYOBJLOADER_INCLUDE_DIR ${VORN_DEPS_INCLUDE} CACHE PATH "" FORCE)
set(VORN_TINYOBJLOADER_HEADER_ONLY ON CACHE BOOL "" FORCE)
