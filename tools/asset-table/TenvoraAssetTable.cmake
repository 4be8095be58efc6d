# tenvora_add_asset_table(<target> BUILD_DIR <folder> [DEPENDS <files or outputs…>])
# A static library holding every file of <folder> as the asset table; its header
# <assets/asset_table.hpp> declares tenvora_assets::asset_table(). DEPENDS names what, when it
# changes, means the folder changed.
function(tenvora_add_asset_table target)
  cmake_parse_arguments(arg "" "BUILD_DIR" "DEPENDS" ${ARGN})
  set(include_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-generated)
  set(out ${include_dir}/assets)
  set(generated ${out}/asset_table.cpp ${out}/asset_table.hpp ${out}/assets.bin)
  add_custom_command(
    OUTPUT ${generated}
    COMMAND tenvora_asset_gen ${arg_BUILD_DIR} ${out}
    DEPENDS tenvora_asset_gen ${arg_DEPENDS}
    COMMENT "Generating the asset table ${target} from ${arg_BUILD_DIR}"
    VERBATIM)
  # The blob enters through .incbin, which the compiler's dependency scan does not see.
  set_source_files_properties(${out}/asset_table.cpp PROPERTIES OBJECT_DEPENDS ${out}/assets.bin)
  add_library(${target} STATIC ${out}/asset_table.cpp)
  target_include_directories(${target} PUBLIC ${include_dir})
  target_link_libraries(${target} PUBLIC tenvora_framework_assets)
endfunction()
