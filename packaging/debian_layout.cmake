# Run by CPack on the package's staging tree after the install rules and
# before the package is made: every man page is gzipped (-9n: the same page
# gives the same bytes), as Debian keeps them, whichever folder installed it.
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_DIRECTORY}/usr/share/man/*")
foreach(page IN LISTS pages)
  if(NOT page MATCHES "\\.gz$")
    execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "cannot gzip ${page}")
    endif()
  endif()
endforeach()
