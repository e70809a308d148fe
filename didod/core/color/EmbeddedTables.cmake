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
