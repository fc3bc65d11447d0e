# `cpack -G DEB` in the build folder, or the `package` target, makes zxpix_VERSION_ARCH.deb
# from what `cmake --install` puts in place, under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zxpix)
set(CPACK_PACKAGE_VENDOR "The zxpix developers")
set(CPACK_PACKAGE_CONTACT "The zxpix developers <maintainers@users.noreply.c-seed-830b413d.example>")
set(CPACK_PACKAGE_HOMEPAGE_URL https://github.com/zxpix/zxpix)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ZX Spectrum screen converter to BMP, JPEG and PNG images")
set(CPACK_PACKAGE_DESCRIPTION
  "zxpix turns ZX Spectrum screen files (.scr, the 6912 bytes of the machine's
display memory) into BMP, JPEG and PNG images, one file or many thousands at a
time, with four kinds of blur, a scanline effect and 24, 16, 8 or 4 bits per
pixel.

The package holds the desktop window, zxpix, and the command-line converter,
zxpix-convert, which works through whole directory trees on every processor.")
set(CPACK_STRIP_FILES ON)

# The revision makes the version a Debian one (0.1.0-1): the changelog is then the package's
# own, changelog.Debian.gz, as lintian expects of a package made outside Debian's sources.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libarchive, liblzma and libspectrum are loaded with dlopen when the first archive, .xz or
# snapshot is met, so dpkg-shlibdeps, which reads what the programs link, cannot see them.
# libarchive 3.4.0 is the first with every function the programs look up (its rar5 reader is
# the newest).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libarchive13 (>= 3.4.0), liblzma5, libspectrum8")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The ROM that the emulated Spectrum boots to load tapes; without it their blocks are read.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "opense-basic")

# The gdk-pixbuf loader, the Qt image plug-ins and the KDE thumbnail plug-in go into packages of
# their own (zxpix-gdk-pixbuf, zxpix-qt6-imageformats, zxpix-qt5-imageformats, zxpix-kde), so
# that each desktop takes only the libraries of its own toolkit; everything else stays in zxpix.
set(ZXPIX_EXTRA_COMPONENTS)
if(TARGET pixbufloader-zxpix)
  list(APPEND ZXPIX_EXTRA_COMPONENTS pixbuf)
endif()
if(TARGET zxpix-qt6-imageformats)
  list(APPEND ZXPIX_EXTRA_COMPONENTS qt6)
endif()
if(TARGET zxpix-qt5)
  list(APPEND ZXPIX_EXTRA_COMPONENTS qt5)
endif()
if(TARGET zxpix-kde)
  list(APPEND ZXPIX_EXTRA_COMPONENTS kde)
endif()
if(ZXPIX_EXTRA_COMPONENTS)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL zxpix ${ZXPIX_EXTRA_COMPONENTS})
  set(CPACK_DEBIAN_ZXPIX_PACKAGE_NAME zxpix)
  set(CPACK_DEBIAN_ZXPIX_PACKAGE_DEPENDS ${CPACK_DEBIAN_PACKAGE_DEPENDS})
  set(CPACK_DEBIAN_ZXPIX_PACKAGE_RECOMMENDS ${CPACK_DEBIAN_PACKAGE_RECOMMENDS})
  set(CPACK_COMPONENT_ZXPIX_DESCRIPTION
    "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
  # Each component's description starts with its own synopsis; CPack would put the package's
  # before every one.
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
endif()
if(TARGET pixbufloader-zxpix)
  set(CPACK_DEBIAN_PIXBUF_PACKAGE_NAME zxpix-gdk-pixbuf)
  set(CPACK_DEBIAN_PIXBUF_PACKAGE_SECTION graphics)
  # The desktop tells a screen file by the MIME types that zxpix installs.
  set(CPACK_DEBIAN_PIXBUF_PACKAGE_DEPENDS "zxpix (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})")
  set(CPACK_COMPONENT_PIXBUF_DESCRIPTION
    "ZX Spectrum pictures for gdk-pixbuf image viewers
This gdk-pixbuf loader lets the image viewers and thumbnailers built on
gdk-pixbuf (Eye of GNOME, tumbler) open ZX Spectrum screen files (.scr) and
the other ZX picture formats that zxpix reads, with the pixels that
zxpix-convert writes.")
endif()
# The Qt image plug-ins: the libraries of their Qt come from dpkg-shlibdeps, the MIME types that
# Qt programs tell the files by from zxpix.
foreach(qt 6 5)
  set(CPACK_DEBIAN_QT${qt}_PACKAGE_NAME zxpix-qt${qt}-imageformats)
  set(CPACK_DEBIAN_QT${qt}_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_QT${qt}_PACKAGE_DEPENDS "zxpix (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})")
endforeach()
set(CPACK_COMPONENT_QT6_DESCRIPTION
  "ZX Spectrum pictures for Qt 6 programs
This Qt 6 image-format plug-in lets the programs built on Qt 6 open ZX
Spectrum screen files (.scr) and the other ZX picture formats that zxpix
reads, with the pixels that zxpix-convert writes.")
set(CPACK_COMPONENT_QT5_DESCRIPTION
  "ZX Spectrum pictures for Qt 5 and KDE programs
This Qt 5 image-format plug-in lets the programs built on Qt 5 (Gwenview and
the other KDE applications) open ZX Spectrum screen files (.scr) and the
other ZX picture formats that zxpix reads, with the pixels that
zxpix-convert writes.")

# Dolphin's thumbnails, in a package of its own so that GNOME users do not take KDE's libraries.
# KIO's thumbnail worker, which loads the plug-in, is kio-extras, as Dolphin has it.
if(TARGET zxpix-kde)
  set(CPACK_DEBIAN_KDE_PACKAGE_NAME zxpix-kde)
  set(CPACK_DEBIAN_KDE_PACKAGE_SECTION kde)
  # The plug-in runs zxpix-convert --thumbnail and picks files by the MIME types of zxpix.
  set(CPACK_DEBIAN_KDE_PACKAGE_DEPENDS "zxpix (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})")
  set(CPACK_DEBIAN_KDE_PACKAGE_RECOMMENDS kio-extras)
  set(CPACK_COMPONENT_KDE_DESCRIPTION
    "ZX Spectrum thumbnails for Dolphin and other KDE programs
This KIO thumbnail plug-in shows ZX Spectrum screen files, the other ZX
picture formats that zxpix reads, and the loading screens of tapes,
snapshots and disk images as their thumbnails in Dolphin and the file
dialogs of KDE programs, drawn by zxpix-convert --thumbnail.")
endif()

include(CPack)
