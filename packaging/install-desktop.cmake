# Writes the desktop entries of the installed folder into the folder itself and, only when
# asked for at configure time (TAVURI_USER_MENU) and not staged with DESTDIR, into the
# user's menu. ./run.sh FOLDER puts them into the menu with user-menu.cmake.
cmake_policy(VERSION 3.25)
include("${TAVURI_PACKAGING}/desktop-entries.cmake")
get_filename_component(dir "$ENV{DESTDIR}${TAVURI_PREFIX}" ABSOLUTE)
tavuri_folder_problem(problem "${dir}")
if(problem)
  message(WARNING "Työpöytätiedostoja ei kirjoitettu: ${problem}.")
  return()
endif()
foreach(app ${TAVURI_APPS})
  tavuri_write_entry(${app} "${dir}" "${dir}/${app}.desktop" "")
endforeach()
if(TAVURI_USER_MENU AND "$ENV{DESTDIR}" STREQUAL "")
  tavuri_menu_add("${dir}")
endif()
