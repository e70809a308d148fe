# Data tables of the colour, spectral and noise modules, compressed into didod_core.
# Included by didod/core/CMakeLists.txt after the layer target exists.
set(_hv_colour_dir ${CMAKE_CURRENT_LIST_DIR}/..)
hv_embed_file(didod_core hv_cie1964_10deg ${_hv_colour_dir}/spectral/data/cie1964_10deg_1nm.txt)
hv_embed_file(didod_core hv_spectral_basis ${_hv_colour_dir}/spectral/data/spectral_basis_256.txt)
hv_embed_file(didod_core hv_gradient_magma ${_hv_colour_dir}/color/data/gradient_magma.txt)
hv_embed_file(didod_core hv_gradient_inferno ${_hv_colour_dir}/color/data/gradient_inferno.txt)
hv_embed_file(didod_core hv_gradient_turbo ${_hv_colour_dir}/color/data/gradient_turbo.txt)
hv_embed_file(didod_core hv_gradient_viridis ${_hv_colour_dir}/color/data/gradient_viridis.txt)
hv_embed_file(didod_core hv_noise_permutation ${_hv_colour_dir}/noise/data/improved_noise_permutation.txt)

# Offline generator of spectral_basis_256.txt (minutes of dense linear algebra); built only on request:
#   cmake --build <build> --target fit_spectral_basis && <build>/didod/core/fit_spectral_basis OUT 256
add_executable(fit_spectral_basis EXCLUDE_FROM_ALL ${_hv_colour_dir}/spectral/tools/fit_spectral_basis.cpp)
hv_link_whole(fit_spectral_basis didod_core hv_core)
target_link_libraries(fit_spectral_basis PRIVATE Threads::Threads ${CMAKE_DL_LIBS})
