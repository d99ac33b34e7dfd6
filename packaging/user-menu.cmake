# Puts an installed folder's programs into the user's menu, or takes them out:
#   cmake -DTAVURI_FOLDER=FOLDER -DTAVURI_MENU=add|remove -P user-menu.cmake
# Other folders' entries stay as they are.
cmake_policy(VERSION 3.25)
get_filename_component(TAVURI_PACKAGING "${CMAKE_CURRENT_LIST_FILE}" DIRECTORY)
include("${TAVURI_PACKAGING}/desktop-entries.cmake")
if(NOT DEFINED TAVURI_FOLDER OR TAVURI_FOLDER STREQUAL "")
  message(FATAL_ERROR "Anna kansio: -DTAVURI_FOLDER=KANSIO")
endif()
if(TAVURI_MENU STREQUAL "add")
  tavuri_menu_add("${TAVURI_FOLDER}")
elseif(TAVURI_MENU STREQUAL "remove")
  tavuri_menu_remove("${TAVURI_FOLDER}")
else()
  message(FATAL_ERROR "TAVURI_MENU on add tai remove")
endif()
