# Run by cpack -G DEB on the tree it is about to pack (the install rules'
# files under usr/), to give it what a Debian package holds beyond them: the
# manual pages compressed, the changelog compressed beside the docs, the
# machine-readable copyright file, lintian's overrides, and the program
# stripped of its symbols and of the compilers' names (.comment), as
# Debian strips a program. gzip -n keeps no name or time, so the same sources
# give the same files.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr")
if(NOT EXISTS "${root}")
  message(FATAL_ERROR "debian_package_tree: no ${root}")
endif()
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "debian_package_tree: ${ARGN}: failed")
  endif()
endfunction()

set(doc "${root}/${CPACK_TROVELIN_DOC_DIR}")
set(source "${CPACK_TROVELIN_SOURCE_DIR}/packaging")
file(COPY "${source}/changelog" "${source}/copyright" DESTINATION "${doc}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(GLOB pages "${root}/${CPACK_TROVELIN_MAN_DIR}/*.1")
foreach(file IN LISTS pages ITEMS "${doc}/changelog")
  run(gzip -9nf "${file}")
endforeach()
file(MAKE_DIRECTORY "${root}/share/lintian/overrides")
file(COPY_FILE "${source}/lintian-overrides" "${root}/share/lintian/overrides/trovelin")
# The modes are the package's own, whatever the source tree's modes or the
# umask of the build: a file 0644 (the install rules give the programs
# 0755), a folder 0755.
file(CHMOD "${root}/share/lintian/overrides/trovelin"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${root}/*")
foreach(entry IN ITEMS "${root}" LISTS entries)
  if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                      GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
if(NOT CPACK_TROVELIN_STRIP)
  message(FATAL_ERROR "debian_package_tree: no strip (on Debian: apt-get install binutils)")
endif()
run("${CPACK_TROVELIN_STRIP}" --remove-section=.comment --remove-section=.note --strip-unneeded
    "${root}/bin/trovelin")
