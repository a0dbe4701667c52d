# Copies each starter file from SOURCE (a folder of them, or one file) to DEST
# unless DEST already has one.
if(IS_DIRECTORY "${SOURCE}")
  file(GLOB starters "${SOURCE}/*")
else()
  set(starters "${SOURCE}")
endif()
foreach(starter IN LISTS starters)
  get_filename_component(name "${starter}" NAME)
  if(NOT EXISTS "${DEST}/${name}")
    file(COPY "${starter}" DESTINATION "${DEST}")
  endif()
endforeach()
