# The SDK for programs built outside this tree: <build>/didod-sdk.cmake defines the imported
# target didod::sdk with the build's libraries, linked whole, everything they link, the headers and
# the definitions the headers are compiled with. A project of its own includes that file and links
# the target (docs/guide.md, "Embedding the SDK").

# hv_sdk_link_items(ITEM LIBS INCLUDES): what linking ITEM brings, appended to the lists named LIBS
# (link items: files through generator expressions, flags and library names) and INCLUDES.
function(hv_sdk_link_items item libs_var includes_var)
  set(libs ${${libs_var}})
  set(includes ${${includes_var}})
  string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
  if(item MATCHES "^\\$<")
    # Other generator expressions (build-interface only parts) do not reach an outside program.
  elseif(TARGET ${item})
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      set(item ${aliased})
    endif()
    get_property(seen GLOBAL PROPERTY hv_sdk_seen)
    if(NOT item IN_LIST seen)
      set_property(GLOBAL APPEND PROPERTY hv_sdk_seen ${item})
      get_target_property(type ${item} TYPE)
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        list(APPEND libs "$<TARGET_LINKER_FILE:${item}>")
      endif()
      get_target_property(dirs ${item} INTERFACE_INCLUDE_DIRECTORIES)
      if(dirs)
        list(APPEND includes ${dirs})
      endif()
      get_target_property(deps ${item} INTERFACE_LINK_LIBRARIES)
      if(deps)
        foreach(dep IN LISTS deps)
          hv_sdk_link_items("${dep}" libs includes)
        endforeach()
      endif()
    endif()
  elseif(NOT item STREQUAL "")
    list(APPEND libs "${item}")
  endif()
  set(${libs_var} "${libs}" PARENT_SCOPE)
  set(${includes_var} "${includes}" PARENT_SCOPE)
endfunction()

# hv_sdk_package(LIB ...): writes <build>/didod-sdk.cmake for the libraries, linked whole in order.
function(hv_sdk_package)
  set_property(GLOBAL PROPERTY hv_sdk_seen ${ARGN})
  set(whole)
  set(libs)
  set(includes)
  foreach(lib IN LISTS ARGN)
    list(APPEND whole "$<TARGET_FILE:${lib}>")
    get_target_property(dirs ${lib} INTERFACE_INCLUDE_DIRECTORIES)
    list(APPEND includes ${dirs})
  endforeach()
  foreach(lib IN LISTS ARGN)
    get_target_property(deps ${lib} INTERFACE_LINK_LIBRARIES)
    if(deps)
      foreach(dep IN LISTS deps)
        hv_sdk_link_items("${dep}" libs includes)
      endforeach()
    endif()
  endforeach()
  list(FILTER includes EXCLUDE REGEX "^\\$<")
  list(REMOVE_DUPLICATES includes)
  get_directory_property(definitions DIRECTORY ${PROJECT_SOURCE_DIR} COMPILE_DEFINITIONS)
  get_directory_property(link_options DIRECTORY ${PROJECT_SOURCE_DIR} LINK_OPTIONS)
  # Whole archives with exported symbols: the engine finds some of its own functions by name.
  set(link "-Wl,--whole-archive;${whole};-Wl,--no-whole-archive;${libs}")
  set(content "# Written by the Didod build: the SDK as the imported target didod::sdk.
if(NOT TARGET didod::sdk)
  add_library(didod::sdk INTERFACE IMPORTED)
  set_target_properties(didod::sdk PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES \"${includes}\"
    INTERFACE_COMPILE_DEFINITIONS \"${definitions}\"
    INTERFACE_COMPILE_FEATURES \"cxx_std_${CMAKE_CXX_STANDARD}\"
    INTERFACE_LINK_OPTIONS \"-rdynamic;${link_options}\"
    INTERFACE_LINK_LIBRARIES \"${link}\")
endif()
")
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/didod-sdk.cmake CONTENT "${content}")
endfunction()
