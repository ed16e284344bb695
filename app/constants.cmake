# The constant pool and the logo table: portable, linked by the host tools
# and by the handlers of the program image.
add_library(kv_constants STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/constants.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/logo_table.cpp)
target_link_libraries(kv_constants PUBLIC kv_bytes)
target_include_directories(kv_constants PUBLIC ${CMAKE_SOURCE_DIR})
