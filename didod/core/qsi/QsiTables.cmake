# The point sets of the legacy sampler, compressed into didod_core.
# Included by didod/core/CMakeLists.txt after the layer target exists.
set(_hv_qsi_dir ${CMAKE_CURRENT_LIST_DIR})
hv_embed_file(didod_core hv_legacy_point_sets ${_hv_qsi_dir}/data/legacy_point_sets.bin)

# Generator of the data file; built only on request:
#   cmake --build <build> --target generate_legacy_point_sets
#   <build>/didod/core/generate_legacy_point_sets didod/core/qsi/data/legacy_point_sets.bin
add_executable(generate_legacy_point_sets EXCLUDE_FROM_ALL ${_hv_qsi_dir}/tools/generate_legacy_point_sets.cpp)
hv_link_whole(generate_legacy_point_sets hv_core)
target_link_libraries(generate_legacy_point_sets PRIVATE Threads::Threads ${CMAKE_DL_LIBS})
