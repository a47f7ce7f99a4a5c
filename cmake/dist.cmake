# The package of the Linux player that every Release build makes: dist/NAME/
# in the build folder holds the stripped program and the build's data.pod,
# dist/NAME-VERSION-linux-ARCH.tar.gz holds that folder. The Raspberry Pi
# programs take the exporter's suffixes: voleta_64 (aarch64), voleta_dyn
# (armhf).
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT VOLETA_SANITIZE AND NOT VOLETA_FUZZ)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(VOLETA_DIST_NAME voleta_64)
    set(dist_arch aarch64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
    set(VOLETA_DIST_NAME voleta_dyn)
    set(dist_arch armhf)
  else()
    set(VOLETA_DIST_NAME voleta)
    set(dist_arch ${CMAKE_SYSTEM_PROCESSOR})
  endif()
  set(dist ${PROJECT_BINARY_DIR}/dist)
  set(folder ${dist}/${VOLETA_DIST_NAME})
  set(VOLETA_DIST_ARCHIVE ${dist}/${VOLETA_DIST_NAME}-${PROJECT_VERSION}-linux-${dist_arch}.tar.gz)
  add_custom_command(OUTPUT ${VOLETA_DIST_ARCHIVE}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${folder} ${VOLETA_DIST_ARCHIVE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${CMAKE_STRIP} -o ${folder}/${VOLETA_DIST_NAME} $<TARGET_FILE:voleta>
    COMMAND chmod 0755 ${folder}/${VOLETA_DIST_NAME}
    COMMAND ${CMAKE_COMMAND} -E copy ${VOLETA_DATA_POD} ${folder}/data.pod
    COMMAND chmod 0644 ${folder}/data.pod
    COMMAND tar -C ${dist} --owner=0 --group=0 --numeric-owner -czf ${VOLETA_DIST_ARCHIVE}
            ${VOLETA_DIST_NAME}
    DEPENDS voleta pod_data_pod ${VOLETA_DATA_POD}
    COMMENT "Packing ${VOLETA_DIST_NAME} into dist/"
    VERBATIM)
  add_custom_target(dist ALL DEPENDS ${VOLETA_DIST_ARCHIVE})
endif()
