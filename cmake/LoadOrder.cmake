# hv_front_libraries(TARGET): names first among the program's libraries the four that the image
# library (OpenImageIO, with its some 270 dependencies) loads anyway and whose own symbols take most
# of the dynamic loader's lookups. A library built without -Bsymbolic binds its own symbols through
# the global scope, searched in load order; loaded late, each of its tens of thousands of lookups
# walks past a hundred or more libraries first (a third of the process's start). Their order among
# themselves is their load order. In the loader's binding trace the new order moves only symbols
# that two libraries carry alike: inline C++ definitions, the reference BLAS helpers (lsame_,
# xerbla_) of BLAS and LAPACK, and strlcat. A library not installed is left
# out; the checked builds keep the usual order (their runtimes go first).
set(HV_FRONT_LIBRARIES openvdb gdal xerces-c-3.2 geos)

function(hv_front_libraries target)
  if(DIDOD_SANITIZE OR DIDOD_TSAN OR DIDOD_FUZZ)
    return()
  endif()
  set(paths)
  foreach(stem ${HV_FRONT_LIBRARIES})
    set(found)
    foreach(dir /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} /lib/${CMAKE_LIBRARY_ARCHITECTURE})
      file(GLOB found ${dir}/lib${stem}.so ${dir}/lib${stem}.so.*)
      if(found)
        break()
      endif()
    endforeach()
    if(found)
      list(SORT found)
      list(GET found 0 first)
      list(APPEND paths ${first})
    endif()
  endforeach()
  if(paths)
    string(JOIN "," joined ${paths})
    target_link_options(${target} PRIVATE "LINKER:--push-state,--no-as-needed,${joined},--pop-state")
  endif()
endfunction()
