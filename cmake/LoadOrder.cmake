# hv_front_libraries(TARGET): names first among the program's libraries those that the image
# library (OpenImageIO, with its some 270 dependencies) loads anyway and that the dynamic loader's
# lookups end at most often: the C and C++ runtimes, then the libraries that bind the most of their
# own symbols (built without -Bsymbolic, a library binds them through the global scope, searched in
# load order; loaded late, each lookup walks past a hundred or more libraries first). Ordered by the
# lookups they answered in the loader's binding trace of `didod -v`. The order must move no symbol
# that two libraries define differently: a library is listed after any library it shadows in the
# natural order (stb before draco, which carries its own copy; kmlbase before kmldom; BLAS before
# LAPACK; plc4 before nspr4), so that only inline C++ definitions and the maths functions that libc
# and libm both export change hands (checked over every exported symbol of the 273 libraries). A
# library not installed is left out; the checked builds keep the usual order (their runtimes go
# first).
set(HV_FRONT_LIBRARIES
    libc.so.6 libstdc++.so.6 libm.so.6 libgcc_s.so.1 libopenvdb.so.10.0 libxerces-c-3.2.so
    libgdal.so.32 libgeos.so.3.11.1 libcrypto.so.3 libproj.so.25 libOpenImageIO.so.2.4
    libdcmdata.so.17 libstb.so.0 libdraco.so.7 libpoppler.so.126 libgdcmMSFF.so.3.0 libkmlbase.so.1
    libkmldom.so.1 libsqlite3.so.0 libnetcdf.so.19 libopencv_core.so.406 libglib-2.0.so.0
    libOpenEXR-3_1.so.30 libblas.so.3 liblapack.so.3 libOpenColorIO.so.2.1 liblog4cplus-2.0.so.3
    libhdf5_serial.so.103 libIex-3_1.so.30 libspatialite.so.7 libsrt-gnutls.so.1.5 liboflog.so.17
    libgnutls.so.30 libOpenImageIO_Util.so.2.4 libosdCPU.so.3.5.0 libgio-2.0.so.0 libnettle.so.8
    libdfalt.so.0 libmbedcrypto.so.7 librttopo.so.1 libnss3.so libavutil.so.57 libgeos_c.so.1
    libofstd.so.17 libgdcmDSED.so.3.0 libraw_r.so.20 libcodec2.so.1.0 libunistring.so.2
    libgobject-2.0.so.0 libpango-1.0.so.0 libqhull_r.so.8.0 libcairo.so.2 libpng16.so.16
    libdcmimgle.so.17 libLerc.so.4 libnssutil3.so libldap-2.5.so.0 libassimp.so.5 libX11.so.6
    libssl.so.3 libxml2.so.2 libplc4.so libnspr4.so libopencv_imgproc.so.406 liblcms2.so.2
    libharfbuzz.so.0)

function(hv_front_libraries target)
  if(DIDOD_SANITIZE OR DIDOD_TSAN OR DIDOD_FUZZ)
    return()
  endif()
  set(paths)
  foreach(name ${HV_FRONT_LIBRARIES})
    foreach(dir /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} /lib/${CMAKE_LIBRARY_ARCHITECTURE})
      if(EXISTS ${dir}/${name})
        list(APPEND paths ${dir}/${name})
        break()
      endif()
    endforeach()
  endforeach()
  if(paths)
    string(JOIN "," joined ${paths})
    target_link_options(${target} PRIVATE "LINKER:--push-state,--no-as-needed,${joined},--pop-state")
  endif()
endfunction()
