# The analytic sky's table, compressed into didod_core.
# Included by didod/core/CMakeLists.txt after the layer target exists.
set(_hv_lights_dir ${CMAKE_CURRENT_LIST_DIR})
hv_embed_file(didod_core hv_sky_table ${_hv_lights_dir}/data/sky_table.bin)

# Generator of the data file (about 100 CPU-minutes); built only on request:
#   cmake --build <build> --target generate_sky_table
#   <build>/didod/core/generate_sky_table didod/core/lights/data/sky_table.bin
add_executable(generate_sky_table EXCLUDE_FROM_ALL ${_hv_lights_dir}/tools/generate_sky_table.cpp)
target_include_directories(generate_sky_table PRIVATE ${PROJECT_SOURCE_DIR})
hv_link_whole(generate_sky_table didod_core didod_sdk hv_core)
target_link_libraries(generate_sky_table PRIVATE Threads::Threads)
