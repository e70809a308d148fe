# Energy-compensation tables of the microfacet lobe, compressed into didod_core.
# Included by didod/core/CMakeLists.txt after the layer target exists.
set(_hv_scattering_dir ${CMAKE_CURRENT_LIST_DIR})
hv_embed_file(didod_core hv_energy_compensation ${_hv_scattering_dir}/data/energy_compensation.bin)
hv_embed_file(didod_core hv_energy_compensation_set ${_hv_scattering_dir}/data/energy_compensation_set.bin)

# Offline generator of the two data files (tens of minutes on 8 cores); built only on request:
#   cmake --build <build> --target generate_energy_compensation
#   <build>/didod/core/generate_energy_compensation OUTDIR [samplesPerAxis] [threads]
add_executable(generate_energy_compensation EXCLUDE_FROM_ALL
  ${_hv_scattering_dir}/tools/generate_energy_compensation.cpp)
hv_link_whole(generate_energy_compensation didod_core hv_core)
target_link_libraries(generate_energy_compensation PRIVATE Threads::Threads ${CMAKE_DL_LIBS})
