# dist/Kivorra.exe, the delivered executable: the linked container
# (dist/launcher.exe) with the program image written into its image section
# and the support libraries appended as the payload. Included by the
# Windows build after every layer is defined. The program image
# (dist/program-image.bin) and kvtool come from the host build, which
# scripts/build.sh runs first; without them this target fails, naming the
# missing file.
set(KV_PROGRAM_IMAGE ${KV_DIST_DIR}/program-image.bin)
set(KV_KVTOOL ${KV_DIST_DIR}/kvtool)
add_custom_command(
  OUTPUT ${KV_DIST_DIR}/Kivorra.exe
  COMMAND ${KV_KVTOOL} exe build --image ${KV_PROGRAM_IMAGE} -o ${KV_DIST_DIR}/Kivorra.exe
          $<TARGET_FILE:launcher> $<TARGET_FILE:krnln> $<TARGET_FILE:iext>
  DEPENDS launcher krnln iext ${KV_PROGRAM_IMAGE} ${KV_KVTOOL}
  COMMENT "Writing dist/Kivorra.exe")
add_custom_target(kivorra_exe ALL DEPENDS ${KV_DIST_DIR}/Kivorra.exe)
