# The program's routines and the whole program image (host build only):
# kv_program emits the code with the code builder and puts the image
# together; the host build writes it to ${KV_DIST_DIR}/program-image.bin.
if(NOT KV_WINDOWS_BUILD)
  add_library(kv_program STATIC
    ${CMAKE_CURRENT_LIST_DIR}/handlers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/program.cpp)
  target_include_directories(kv_program PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(kv_program PUBLIC kv_codegen kv_window_tables kv_constants)
  target_compile_options(kv_program PRIVATE -Wconversion)

  file(GLOB KV_PROGRAM_LOGOS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/logos/*)
  add_custom_command(
    OUTPUT ${KV_DIST_DIR}/program-image.bin
    COMMAND kvtool image build --assets ${CMAKE_SOURCE_DIR}/assets
            -o ${KV_DIST_DIR}/program-image.bin
    DEPENDS kvtool ${KV_PROGRAM_LOGOS} ${CMAKE_SOURCE_DIR}/assets/display-background.png
    COMMENT "Writing the program image"
    VERBATIM)
  add_custom_target(program_image ALL DEPENDS ${KV_DIST_DIR}/program-image.bin)
endif()
