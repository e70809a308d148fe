# The built-in SVG icons, compressed into hv_core (read by hv_core/icons/Icons.cpp).
foreach(name didod didod-b clone-all clone-one close copy export help hidden import info inherit misc
             output-link remove visible x fallback)
  string(REPLACE "-" "_" symbol ${name})
  hv_embed_file(hv_core hv_icon_${symbol} ${CMAKE_CURRENT_LIST_DIR}/svg/${name}.svg)
endforeach()
