# Program image: format, loader (portable, both builds), the printer of the
# inspectors and the x86 code builder (host build only; the printer writes
# JSON through a library the delivered files must not carry, the builder
# emits the code section).
add_library(kv_image STATIC
  ${CMAKE_CURRENT_LIST_DIR}/image_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_loader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_memory.cpp)
target_link_libraries(kv_image PUBLIC kv_bytes)

if(NOT KV_WINDOWS_BUILD)
  target_sources(kv_image PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/image_printer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/print_tree.cpp)
  target_link_libraries(kv_image PRIVATE nlohmann_json::nlohmann_json)

  find_package(asmjit CONFIG REQUIRED)
  add_library(kv_codegen STATIC
    ${CMAKE_CURRENT_LIST_DIR}/code_builder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support_routines.cpp
    ${CMAKE_CURRENT_LIST_DIR}/routine_builder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/program_assembly.cpp)
  target_link_libraries(kv_codegen PUBLIC kv_image asmjit::asmjit)
endif()
