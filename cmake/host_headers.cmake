# Cross builds: Debian's header-only packages (CLI11, nlohmann-json) live in the host's
# /usr/include, which must not be searched as a whole there: its C library headers would
# shadow the target's own. Each package's folder is linked into one of the build tree and
# the imported target pointed at that.
function(lumvera_use_host_headers target)
  set(root ${PROJECT_BINARY_DIR}/host-headers/${target})
  get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
  file(MAKE_DIRECTORY ${root})
  foreach(name ${ARGN})
    foreach(dir ${dirs})
      if(EXISTS ${dir}/${name})
        file(CREATE_LINK ${dir}/${name} ${root}/${name} SYMBOLIC)
      endif()
    endforeach()
    if(NOT EXISTS ${root}/${name})
      message(FATAL_ERROR "${target}: no ${name} in ${dirs}")
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${root})
endfunction()
