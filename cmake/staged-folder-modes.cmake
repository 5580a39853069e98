# Run by cpack once it has staged the files, before it packs them (CPACK_PRE_BUILD_SCRIPTS):
# every folder gets mode 0755. cpack makes the folders above the installed files (usr/,
# usr/share/ and so on) with the umask it runs under, so under umask 077 they would come out
# 0700 in the package and on the systems that install it. The files get their modes from
# install() itself, whatever the umask.
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
# The staging folder itself too, which is the package's root.
foreach(path IN ITEMS "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" LISTS staged)
  if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
    file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
      GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
