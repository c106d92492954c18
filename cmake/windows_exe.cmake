# What makes orvelt.exe a release: its version resource and manifest, and a stripped
# link that two clean builds in any two folders turn into the same bytes.

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(ORVELT_MANIFEST_ARCHITECTURE amd64)
  set(ORVELT_ARCHITECTURE_TEXT 64-bit)
else()
  set(ORVELT_MANIFEST_ARCHITECTURE x86)
  set(ORVELT_ARCHITECTURE_TEXT 32-bit)
endif()

function(orvelt_release_exe target)
  set(folder ${PROJECT_BINARY_DIR}/generated)
  set(ORVELT_MANIFEST_FILE ${folder}/orvelt.exe.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/orvelt.exe.manifest.in
                 ${ORVELT_MANIFEST_FILE} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/orvelt.rc.in ${folder}/orvelt.rc @ONLY)
  target_sources(${target} PRIVATE ${folder}/orvelt.rc)
  set_property(SOURCE ${folder}/orvelt.rc APPEND PROPERTY OBJECT_DEPENDS ${ORVELT_MANIFEST_FILE})
  # No link time stamp and no symbols; the build folders never reach the code (see the
  # file prefix maps of the top CMakeLists.txt).
  # Terminal-server aware: Remote Desktop hosts apply no compatibility shims to it.
  target_link_options(${target} PRIVATE -s LINKER:--no-insert-timestamp LINKER:--tsaware)
  # Large-address aware: on 64-bit Windows the 32-bit exe then has 4 GB of address space
  # instead of 2 GB, room for a merge of two tables at the input limit, whose output and
  # its check are each larger than both inputs.
  if(NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
    target_link_options(${target} PRIVATE LINKER:--large-address-aware)
  endif()
endfunction()
