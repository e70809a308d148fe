# GLSL shaders compiled to SPIR-V 1.0 (Vulkan 1.0) at build time, each checked by the SPIR-V
# validator.
find_program(DIDOD_GLSLANG glslangValidator REQUIRED)
find_program(DIDOD_SPIRV_VAL spirv-val REQUIRED)

# hv_spirv_command(SOURCE OUTPUT DEPENDS...): the build rule of one shader.
function(hv_spirv_command src out)
  get_filename_component(abs ${src} ABSOLUTE)
  get_filename_component(name ${src} NAME)
  get_filename_component(outdir ${out} DIRECTORY)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
    COMMAND ${DIDOD_GLSLANG} -V --target-env vulkan1.0 -o ${out} ${abs}
    COMMAND ${DIDOD_SPIRV_VAL} --target-env vulkan1.0 ${out}
    DEPENDS ${abs} ${ARGN}
    COMMENT "Compiling shader ${name}"
    VERBATIM)
endfunction()

# hv_compile_shaders(TARGET OUTDIR SOURCE...): OUTDIR/<source name>.spv for each source,
# built before TARGET.
function(hv_compile_shaders target outdir)
  set(outputs)
  foreach(src ${ARGN})
    get_filename_component(name ${src} NAME)
    hv_spirv_command(${src} ${outdir}/${name}.spv)
    list(APPEND outputs ${outdir}/${name}.spv)
  endforeach()
  add_custom_target(${target}_shaders DEPENDS ${outputs})
  add_dependencies(${target} ${target}_shaders)
endfunction()

# hv_embed_shaders(TARGET DIR NAME...): DIR/NAME.comp compiled and embedded into TARGET as
# didodShader_NAME (hv_embed_file); DIR/*.glsl are the shared includes. A NAME with a stage
# extension (Raster.vert) is taken as the file name and embedded as didodShader_Raster_vert.
function(hv_embed_shaders target dir)
  file(GLOB includes CONFIGURE_DEPENDS ${dir}/*.glsl)
  foreach(name ${ARGN})
    if(name MATCHES "\\.")
      set(file ${name})
      string(REPLACE "." "_" name ${name})
    else()
      set(file ${name}.comp)
    endif()
    set(out ${PROJECT_BINARY_DIR}/generated/shaders/${name}.spv)
    hv_spirv_command(${dir}/${file} ${out} ${includes})
    hv_embed_file(${target} didodShader_${name} ${out})
  endforeach()
endfunction()
