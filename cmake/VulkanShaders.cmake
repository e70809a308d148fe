# GLSL shaders compiled to SPIR-V at build time, each checked by the SPIR-V validator.
find_program(DIDOD_GLSLANG glslangValidator REQUIRED)
find_program(DIDOD_SPIRV_VAL spirv-val REQUIRED)

# hv_compile_shaders(TARGET OUTDIR SOURCE...): OUTDIR/<source name>.spv for each source,
# built before TARGET.
function(hv_compile_shaders target outdir)
  set(outputs)
  foreach(src ${ARGN})
    get_filename_component(abs ${src} ABSOLUTE)
    get_filename_component(name ${src} NAME)
    set(out ${outdir}/${name}.spv)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
      COMMAND ${DIDOD_GLSLANG} -V --target-env vulkan1.1 -o ${out} ${abs}
      COMMAND ${DIDOD_SPIRV_VAL} --target-env vulkan1.1 ${out}
      DEPENDS ${abs}
      COMMENT "Compiling shader ${name}"
      VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  add_custom_target(${target}_shaders DEPENDS ${outputs})
  add_dependencies(${target} ${target}_shaders)
endfunction()
