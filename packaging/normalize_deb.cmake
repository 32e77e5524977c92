# Run by cpack after it writes the package. CPack gives the package's three archive members
# (debian-binary, control.tar.gz, data.tar.gz) the permissions of the files it wrote them from,
# which follow the umask of whoever builds; this sets them to 0644 so the package does not depend
# on it. The ar header of each member is 60 bytes: the mode is 8 bytes at 40, the size 10 at 48.
find_program(DD_EXECUTABLE dd REQUIRED)
set(mode_file "${CPACK_TOPLEVEL_DIRECTORY}/ar-member-mode")
file(WRITE "${mode_file}" "100644  ")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE "${package}" package_size)
  file(READ "${package}" magic LIMIT 8)
  if(NOT magic STREQUAL "!<arch>\n")
    message(FATAL_ERROR "${package} is not an ar archive")
  endif()
  set(offset 8)
  while(offset LESS package_size)
    file(READ "${package}" header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 member_size)
    string(STRIP "${member_size}" member_size)
    if(NOT member_size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${package}: unreadable ar member header at byte ${offset}")
    endif()
    math(EXPR mode_offset "${offset} + 40")
    execute_process(
      COMMAND "${DD_EXECUTABLE}" "of=${package}" bs=1 seek=${mode_offset} count=8 conv=notrunc status=none
      INPUT_FILE "${mode_file}" RESULT_VARIABLE dd_result)
    if(NOT dd_result EQUAL 0)
      message(FATAL_ERROR "${package}: could not set the mode of the member at byte ${offset}")
    endif()
    # Members start on even offsets.
    math(EXPR offset "${offset} + 60 + ${member_size} + (${member_size} % 2)")
  endwhile()
endforeach()
