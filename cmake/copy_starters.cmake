# Copies each starter file from SOURCE to DEST unless DEST already has one.
file(GLOB starters "${SOURCE}/*")
foreach(starter IN LISTS starters)
  get_filename_component(name "${starter}" NAME)
  if(NOT EXISTS "${DEST}/${name}")
    file(COPY "${starter}" DESTINATION "${DEST}")
  endif()
endforeach()
