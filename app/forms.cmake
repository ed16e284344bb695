# The form data: kv_forms (model, reader, writer) in both builds, since the
# runtime builds its windows with the same reader; on the host also the
# listing and the GBK conversion, and kv_window_tables, the two windows as
# data. The host build writes the form section's data to
# ${KV_DIST_DIR}/form-section.bin once the display background picture exists.
add_library(kv_forms STATIC
  ${CMAKE_CURRENT_LIST_DIR}/forms_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/forms_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/forms_writer.cpp)
target_link_libraries(kv_forms PUBLIC kv_bytes)

if(NOT KV_WINDOWS_BUILD)
  target_sources(kv_forms PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/forms_gbk.cpp
    ${CMAKE_CURRENT_LIST_DIR}/forms_printer.cpp)
  target_link_libraries(kv_forms PRIVATE nlohmann_json::nlohmann_json)
  target_compile_options(kv_forms PRIVATE -Wconversion)

  add_library(kv_window_tables STATIC ${CMAKE_CURRENT_LIST_DIR}/window_tables.cpp)
  target_link_libraries(kv_window_tables PUBLIC kv_forms kv_constants)
  target_compile_options(kv_window_tables PRIVATE -Wconversion)

  # kvtool (tools/, configured after app/) writes the section from the
  # tables; the fuzz build has no kvtool.
  if(NOT KV_FUZZ)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}
      CALL target_link_libraries kvtool PRIVATE kv_window_tables)
  endif()

  set(KV_DISPLAY_BACKGROUND ${CMAKE_SOURCE_DIR}/assets/display-background.png)
  if(EXISTS ${KV_DISPLAY_BACKGROUND} AND NOT KV_FUZZ)
    add_custom_command(
      OUTPUT ${KV_DIST_DIR}/form-section.bin
      COMMAND kvtool forms write --background ${KV_DISPLAY_BACKGROUND}
              -o ${KV_DIST_DIR}/form-section.bin
      DEPENDS kvtool ${KV_DISPLAY_BACKGROUND}
      COMMENT "Writing the form section's data"
      VERBATIM)
    add_custom_target(form_section ALL DEPENDS ${KV_DIST_DIR}/form-section.bin)
  endif()
endif()
