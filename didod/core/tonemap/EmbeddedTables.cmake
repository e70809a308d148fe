# Camera response curves, compressed into didod_core.
# Included by didod/core/CMakeLists.txt after the layer target exists.
set(_hv_tonemap_dir ${CMAKE_CURRENT_LIST_DIR})
hv_embed_file(didod_core hv_response_curves ${_hv_tonemap_dir}/data/response_curves.bin)

# Generator of the data file (a second); built only on request:
#   cmake --build <build> --target generate_response_curves
#   <build>/didod/core/generate_response_curves didod/core/tonemap/data/response_curves.bin
add_executable(generate_response_curves EXCLUDE_FROM_ALL ${_hv_tonemap_dir}/tools/generate_response_curves.cpp)
target_include_directories(generate_response_curves PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(generate_response_curves PRIVATE hv_core)
