# Finding what the build needs at configure time. A missing piece does not stop the
# configure at once: each is noted with the Debian package that brings it, and
# lumvera_stop_if_missing(), at the end of the top CMakeLists.txt, names them all in
# one message (scripts/install-deps.sh lists every package).

# lumvera_missing(WHAT DEBIAN_PACKAGE): notes that WHAT is missing.
function(lumvera_missing what debian_package)
  set_property(GLOBAL APPEND PROPERTY LUMVERA_MISSING "${what}=${debian_package}")
endfunction()

# lumvera_find_package(NAME DEBIAN_PACKAGE [find_package arguments...]): find_package
# in config or module mode.
macro(lumvera_find_package name debian_package)
  find_package(${name} ${ARGN} QUIET)
  if(NOT ${name}_FOUND)
    lumvera_missing(${name} ${debian_package})
  endif()
endmacro()

# lumvera_find_module(TARGET MODULE DEBIAN_PACKAGE): a pkg-config module as the imported
# target PkgConfig::TARGET.
function(lumvera_find_module target module debian_package)
  if(TARGET PkgConfig::${target})
    return()
  endif()
  find_package(PkgConfig QUIET)
  if(NOT PkgConfig_FOUND)
    lumvera_missing(pkg-config pkg-config)
    lumvera_missing(${module} ${debian_package})
    return()
  endif()
  pkg_check_modules(${target} QUIET IMPORTED_TARGET GLOBAL ${module})
  if(NOT ${target}_FOUND)
    lumvera_missing(${module} ${debian_package})
  endif()
endfunction()

# lumvera_find_header(VARIABLE HEADER DEBIAN_PACKAGE): VARIABLE is the folder to include
# HEADER from (a header-only library).
function(lumvera_find_header variable header debian_package)
  find_path(${variable} ${header})
  if(NOT ${variable})
    lumvera_missing(${header} ${debian_package})
  endif()
endfunction()

# lumvera_stop_if_missing(): stops the configure naming every missing piece and the
# packages to install, once.
function(lumvera_stop_if_missing)
  get_property(missing GLOBAL PROPERTY LUMVERA_MISSING)
  if(NOT missing)
    return()
  endif()
  list(REMOVE_DUPLICATES missing)
  set(lines "")
  set(packages "")
  foreach(entry IN LISTS missing)
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 what)
    list(GET pair 1 package)
    string(APPEND lines "\n  ${what}: ${package}")
    list(APPEND packages ${package})
  endforeach()
  list(REMOVE_DUPLICATES packages)
  list(JOIN packages " " packages)
  message(FATAL_ERROR "missing what the build needs, with the Debian package that brings it:${lines}\n"
                      "Install them with: apt-get install ${packages}\n"
                      "(scripts/install-deps.sh installs everything the build and the tests need)")
endfunction()
