# The main build builds the KDE plug-in as a project of its own (Qt 5 beside our Qt 6), into
# build/kde, and installs it as the package component `kde` (zxpix-kde).
option(ZXPIX_KDE "Build the KDE thumbnail plug-in when KDE Frameworks 5's KIO is found" ON)
# A sanitized plug-in would need the sanitizers' runtime in KIO's worker.
if(ZXPIX_KDE AND NOT ZXPIX_SANITIZE AND NOT ZXPIX_FUZZ)
  # Only looked for here: loading KIO's CMake files would bring Qt 5's targets into this build.
  find_path(ZXPIX_KF5KIO_DIR KF5KIOConfig.cmake
    PATH_SUFFIXES lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake/KF5KIO lib/cmake/KF5KIO)
  if(ZXPIX_KF5KIO_DIR)
    include(ExternalProject)
    ExternalProject_Add(zxpix-kde
      SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}
      BINARY_DIR ${CMAKE_BINARY_DIR}/kde
      CMAKE_ARGS
        -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_INSTALL_PREFIX=${CMAKE_INSTALL_PREFIX}
        -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
        -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
        -DZXPIX_MIME_FILE=${PROJECT_SOURCE_DIR}/packaging/zxpix.xml
        -DZXPIX_KDE_TESTS=${ZXPIX_TESTS}
      # Its own build decides what is out of date, the types of zxpix.xml included.
      BUILD_ALWAYS ON
      INSTALL_COMMAND "")
    install(SCRIPT ${CMAKE_BINARY_DIR}/kde/cmake_install.cmake COMPONENT kde)
  else()
    message(WARNING "KDE Frameworks 5's KIO not found: no KDE thumbnail plug-in "
      "(scripts/deps.sh installs libkf5kio-dev)")
  endif()
endif()
