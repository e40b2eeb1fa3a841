# Install rules: the two libraries and the host stand-ins they load, the
# public headers, the tool with its manual page, the licence, a CMake package
# (find_package(velmor) gives velmor::velmor and velmor::velmor_ext) and
# pkg-config files (velmor, velmor_ext).
include(CMakePackageConfigHelpers)

set(VELMOR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/velmor)

install(TARGETS velmor velmor_ext kelvane moska EXPORT velmorTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/velmor/velmor.h ${PROJECT_SOURCE_DIR}/include/velmor/velmor_ext.h
              ${PROJECT_SOURCE_DIR}/include/velmor/kelvane.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velmor)

# The tool carries the library and the host stand-ins in itself: it has no
# run path, so the loader never searches a folder of ours (or, through the
# empty entries a padded one holds, the current folder) for the C library.
install(TARGETS velmor_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/tools/velmor.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

install(EXPORT velmorTargets NAMESPACE velmor:: DESTINATION ${VELMOR_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/velmorConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/velmorConfig.cmake INSTALL_DESTINATION ${VELMOR_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/velmorConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/velmorConfig.cmake ${PROJECT_BINARY_DIR}/velmorConfigVersion.cmake
        DESTINATION ${VELMOR_CMAKE_DIR})

# pkg-config files that find their prefix from where they lie (so that
# cmake --install --prefix elsewhere gives a working file).
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(VELMOR_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  set(VELMOR_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(VELMOR_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(VELMOR_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
file(RELATIVE_PATH VELMOR_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" VELMOR_PC_TO_PREFIX "${VELMOR_PC_TO_PREFIX}")
foreach(VELMOR_PC_LIBRARY velmor velmor_ext)
  if(VELMOR_PC_LIBRARY STREQUAL "velmor")
    set(VELMOR_PC_VERSION ${PROJECT_VERSION})
  else()
    set(VELMOR_PC_VERSION ${VELMOR_EXT_VERSION})
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/velmor.pc.in ${PROJECT_BINARY_DIR}/${VELMOR_PC_LIBRARY}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${VELMOR_PC_LIBRARY}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
