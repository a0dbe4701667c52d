# The layers as targets.
#
# Each layer is a static library whose include path holds its own headers and,
# through the layers it links, those of the layers below it; nothing else. The
# headers are reached through a folder in the build tree that links to one
# source folder's headers only, so that a header of a higher layer (or of the
# Qt half of platform/) is simply not there and an upward include stops the
# build.

# skylarcs_header_root(TARGET FOLDER): gives TARGET a public include root that
# holds links to the headers of FOLDER (relative to the source tree), reached as
# "FOLDER/name.h"; the headers of FOLDER's sub-folders stay out.
function(skylarcs_header_root target folder)
  string(REPLACE "/" "_" rootName ${folder})
  set(root ${CMAKE_BINARY_DIR}/include/${rootName})
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${folder})
  foreach(header IN LISTS headers)
    get_filename_component(name ${header} NAME)
    file(CREATE_LINK ${header} ${root}/${folder}/${name} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
  set_property(GLOBAL APPEND PROPERTY SKYLARCS_HEADER_ROOTS_${target} ${root})
endfunction()

# skylarcs_layer(NAME [BELOW...]): the static library skylarcs_NAME for the
# folder NAME/, linking the layers BELOW it. Its sources come from NAME's own
# CMakeLists.txt (target_sources), and its objects go into skylarcs_core too.
function(skylarcs_layer name)
  add_library(skylarcs_${name} STATIC)
  skylarcs_header_root(skylarcs_${name} ${name})
  foreach(below IN LISTS ARGN)
    target_link_libraries(skylarcs_${name} PUBLIC skylarcs_${below})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY SKYLARCS_CORE_LAYERS skylarcs_${name})
endfunction()

# skylarcs_core_library(): the static library skylarcs_core, one archive of the
# objects of every layer declared so far, for tests, fuzz targets, benchmarks,
# the Qt side and outside tools. It links the standard library and threads only.
function(skylarcs_core_library)
  get_property(layers GLOBAL PROPERTY SKYLARCS_CORE_LAYERS)
  add_library(skylarcs_core STATIC)
  foreach(layer IN LISTS layers)
    target_sources(skylarcs_core PRIVATE $<TARGET_OBJECTS:${layer}>)
    get_property(roots GLOBAL PROPERTY SKYLARCS_HEADER_ROOTS_${layer})
    target_include_directories(skylarcs_core INTERFACE ${roots})
  endforeach()
  # The plotter computes rows on helper threads.
  target_link_libraries(skylarcs_core PUBLIC Threads::Threads)
endfunction()
