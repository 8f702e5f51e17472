# Finding what the build needs at configure time, each missing piece reported with the
# Debian package that brings it (scripts/install-deps.sh lists them all).

# lumvera_find_package(NAME DEBIAN_PACKAGE [find_package arguments...]): find_package
# in config or module mode; stops the configure naming DEBIAN_PACKAGE when not found.
macro(lumvera_find_package name debian_package)
  find_package(${name} ${ARGN} QUIET)
  if(NOT ${name}_FOUND)
    message(FATAL_ERROR "${name} not found: install the Debian package ${debian_package} "
                        "(scripts/install-deps.sh installs everything the build needs)")
  endif()
endmacro()

# lumvera_find_module(TARGET MODULE DEBIAN_PACKAGE): a pkg-config module as the imported
# target PkgConfig::TARGET; stops the configure naming DEBIAN_PACKAGE when not found.
function(lumvera_find_module target module debian_package)
  if(TARGET PkgConfig::${target})
    return()
  endif()
  find_package(PkgConfig QUIET)
  if(NOT PkgConfig_FOUND)
    message(FATAL_ERROR "pkg-config not found: install the Debian package pkg-config")
  endif()
  pkg_check_modules(${target} QUIET IMPORTED_TARGET GLOBAL ${module})
  if(NOT ${target}_FOUND)
    message(FATAL_ERROR "${module} (pkg-config) not found: install the Debian package "
                        "${debian_package} (scripts/install-deps.sh installs everything the build needs)")
  endif()
endfunction()
