# The Qt image-format plug-in for one Qt major version, over the core's picture decoders built
# again as position-independent code (the programs keep their own build). Used by the main
# project for Qt 6 and by src/plugins/qt5 for Qt 5.
#   zxpix_qt_image_plugin(TARGET QT_MAJOR DECODERS OUTPUT_DIR)
# DECODERS is an object library of the decoders; the plug-in is written into OUTPUT_DIR, which
# then serves as a Qt plug-in folder (OUTPUT_DIR/imageformats).
set(ZXPIX_QT_PLUGIN_DIR ${CMAKE_CURRENT_LIST_DIR})
get_filename_component(ZXPIX_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/../../.. ABSOLUTE)

# The decoders as one object library, for the plug-ins and the tool that lists their keys.
function(zxpix_decoder_objects target)
  file(GLOB decoders CONFIGURE_DEPENDS ${ZXPIX_SOURCE_ROOT}/src/zx/*.cpp)
  add_library(${target} OBJECT ${decoders})
  target_include_directories(${target} PUBLIC ${ZXPIX_SOURCE_ROOT}/src)
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

function(zxpix_qt_image_plugin target qt decoders output_dir)
  # The keys and MIME types come from the format table and the package's MIME file.
  set(json_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-metadata)
  set(json ${json_dir}/zxpix-imageformats.json)
  if(NOT TARGET zxpix-plugin-keys)
    add_executable(zxpix-plugin-keys ${ZXPIX_QT_PLUGIN_DIR}/PluginKeys.cpp)
    target_link_libraries(zxpix-plugin-keys PRIVATE ${decoders})
  endif()
  file(MAKE_DIRECTORY ${json_dir})
  add_custom_command(OUTPUT ${json}
    COMMAND zxpix-plugin-keys ${ZXPIX_SOURCE_ROOT}/packaging/zxpix.xml ${json}
    DEPENDS zxpix-plugin-keys ${ZXPIX_SOURCE_ROOT}/packaging/zxpix.xml
    VERBATIM)
  add_custom_target(${target}-metadata DEPENDS ${json})

  add_library(${target} MODULE ${ZXPIX_QT_PLUGIN_DIR}/QtImagePlugin.cpp)
  target_link_libraries(${target} PRIVATE ${decoders} Qt${qt}::Gui)
  target_include_directories(${target} PRIVATE ${json_dir})
  # moc reads the metadata, so it must be written first.
  add_dependencies(${target} ${target}-metadata)
  set_target_properties(${target} PROPERTIES
    AUTOMOC ON
    OUTPUT_NAME zxpix
    LIBRARY_OUTPUT_DIRECTORY ${output_dir}/imageformats
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
endfunction()
